// Reading text back from pictures. The Ukrainian definitions and examples of
// the fixture pages (those with ґ, є, ї or an apostrophe) are drawn in Noto
// Sans at 11, 14 and 18 px, dark on light and light on dark, and read back:
// the character error rate of each size and ground (targets: at most 2 % at
// 14 px and above, 5 % at 11 px), and the share of words read that Hunspell
// takes to a dictionary form as they are. Then the time of one 600×120 area
// with Tesseract loaded (target 600 ms), and of a first reading, loading
// included (target 2 s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/forms.h"
#include "common/files.h"
#include "common/rendered_text.h"
#include "ocr/clean.h"
#include "ocr/reader.h"
#include "parse/page.h"
#include "text/unicode.h"
#include "text/word.h"

namespace {

using namespace tarvel;

// Enough text for a rate to mean something, few enough pictures to read in a minute.
constexpr std::size_t MAX_TEXTS = 24;
constexpr std::size_t MIN_LENGTH = 20;
constexpr std::size_t MAX_LENGTH = 240;

bool has_marked_letter(std::u32string_view s) {
    return s.find_first_of(U"ґҐєЄїЇ'\u2019\u02BC") != std::u32string_view::npos;
}

// As the text is compared: one space between words, one apostrophe.
std::u32string comparable(std::string_view text) {
    return text::with_apostrophe(text::collapse_ws(text::strip(text::decode(text))), U'\'');
}

std::vector<std::string> fixture_texts() {
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TARVEL_TEST_DATA) + "/pages")) {
        if (entry.path().extension() != ".html") continue;
        const PageResult page = read_page(testing::read_file(entry.path().string()), std::nullopt);
        for (const Article& article : page.articles) {
            for (const Item& item : article.items) {
                if (item.kind != ItemKind::Def && item.kind != ItemKind::Ex) continue;
                const std::u32string t = text::collapse_ws(text::strip(text::decode(text::without_stress(item.text))));
                if (t.size() >= MIN_LENGTH && t.size() <= MAX_LENGTH && has_marked_letter(t)) {
                    texts.push_back(text::encode(t));
                }
            }
        }
    }
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    if (texts.size() > MAX_TEXTS) texts.resize(MAX_TEXTS);
    return texts;
}

ocr::GreyImage grey_of(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    ocr::GreyImage out = ocr::GreyImage::filled(grey.width(), grey.height());
    for (int y = 0; y < grey.height(); ++y) {
        const auto row = out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * grey.width();
        std::copy_n(grey.constScanLine(y), grey.width(), row);
    }
    return out;
}

std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t kept = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = kept;
        }
    }
    return row[b.size()];
}

HunspellForms* hunspell() {
    static std::unique_ptr<HunspellForms> forms = []() -> std::unique_ptr<HunspellForms> {
        const std::string dir = "/usr/share/hunspell/";
        if (!std::filesystem::exists(dir + "uk_UA.dic")) return nullptr;
        return std::make_unique<HunspellForms>(dir + "uk_UA.aff", dir + "uk_UA.dic");
    }();
    return forms.get();
}

// As the command-line tool asks, without a library of headwords.
ocr::KnownWord known() {
    return [](std::string_view word) {
        HunspellForms* forms = hunspell();
        return forms && spelled_right(*forms, text::lookup_key(word));
    };
}

ocr::TextReader& loaded_reader() {
    static ocr::TextReader reader;
    reader.load();
    return reader;
}

struct Tally {
    std::size_t edits = 0;
    std::size_t characters = 0;
    std::size_t words = 0;
    std::size_t known_words = 0;
};

void count_words(const std::string& read, Tally& tally) {
    const std::u32string s = text::decode(read);
    for (const text::WordSpan& span : text::words_in(s)) {
        ++tally.words;
        const std::string word = text::encode(std::u32string_view(s).substr(span.begin, span.end - span.begin));
        if (hunspell() && spelled_right(*hunspell(), text::lookup_key(word))) ++tally.known_words;
    }
}

// Args: the text's size in pixels, 1 for light text on dark.
void BM_ReadBack(benchmark::State& state) {
    static const std::vector<std::string> texts = fixture_texts();
    if (texts.empty()) return state.SkipWithError("no fixture texts");
    const ocr::KnownWord is_known = known();
    Tally tally;
    for (auto _ : state) {
        for (const std::string& expected : texts) {
            const testing::TextPicture p{.text = expected, .pixel_size = static_cast<int>(state.range(0)),
                                         .dark = state.range(1) == 1};
            const ocr::Reading reading = loaded_reader().read(grey_of(testing::rendered(p)));
            const std::string read = ocr::cleaned_text(reading.text, is_known);
            tally.edits += edit_distance(comparable(expected), comparable(read));
            tally.characters += comparable(expected).size();
            count_words(read, tally);
        }
    }
    state.counters["cer_percent"] = 100.0 * static_cast<double>(tally.edits) / static_cast<double>(tally.characters);
    state.counters["characters"] = static_cast<double>(tally.characters);
    state.counters["texts"] = static_cast<double>(texts.size());
    state.counters["words_known_percent"] =
        100.0 * static_cast<double>(tally.known_words) / static_cast<double>(std::max<std::size_t>(tally.words, 1));
}
BENCHMARK(BM_ReadBack)
    ->ArgsProduct({{11, 14, 18}, {0, 1}})
    ->ArgNames({"px", "dark"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A 600×120 screen area: two lines of 16 px text, as a click without a drag takes.
ocr::GreyImage area() {
    return grey_of(testing::rendered({.text = "Пам’ятаю, як ґудзик упав на ґанок, і всі побачили, що він їхній: "
                                              "яскравий, як весняне сонце над річкою.",
                                      .pixel_size = 16, .width = 600, .height = 120}));
}

// Tesseract loaded: the picture prepared, read and cleaned.
void BM_ReadArea(benchmark::State& state) {
    const ocr::GreyImage picture = area();
    ocr::TextReader& reader = loaded_reader();
    const ocr::KnownWord is_known = known();
    for (auto _ : state) benchmark::DoNotOptimize(ocr::cleaned_text(reader.read(picture).text, is_known));
}
BENCHMARK(BM_ReadArea)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first reading of a run: Tesseract and its data loaded as well.
void BM_FirstRead(benchmark::State& state) {
    const ocr::GreyImage picture = area();
    for (auto _ : state) {
        ocr::TextReader reader;
        benchmark::DoNotOptimize(reader.read(picture));
    }
}
BENCHMARK(BM_FirstRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
