#include "ocr/reader.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>

namespace tarvel::ocr {

struct TextReader::Engine {
    tesseract::TessBaseAPI api;
};

namespace {

std::string missing_data_message() {
    return "Tesseract のウクライナ語データがありません。パッケージ " + std::string(UKRAINIAN_DATA_PACKAGE) +
           " をインストールしてください";
}

std::string owned_text(char* text) {
    std::string out = text ? text : "";
    delete[] text;
    return out;
}

Box original_box(const Prepared& prepared, int left, int top, int right, int bottom) {
    auto back = [&prepared](int v) { return static_cast<int>(std::lround((v - prepared.margin) / prepared.scale)); };
    const int x = std::max(0, back(left)), y = std::max(0, back(top));
    return Box{x, y, std::max(0, back(right) - x), std::max(0, back(bottom) - y)};
}

// What goes before the word the iterator is at: nothing at the start, an
// empty line before a paragraph, a line break before a line, else a space.
const char* separator(const tesseract::ResultIterator& it, const Reading& so_far) {
    if (so_far.words.empty()) return "";
    if (it.IsAtBeginningOf(tesseract::RIL_PARA)) return "\n\n";
    if (it.IsAtBeginningOf(tesseract::RIL_TEXTLINE)) return "\n";
    return " ";
}

Reading collect_words(tesseract::TessBaseAPI& api, const Prepared& prepared) {
    Reading reading;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD)) return reading;
    do {
        if (it->Empty(tesseract::RIL_WORD)) continue;
        ReadWord word{owned_text(it->GetUTF8Text(tesseract::RIL_WORD)), {}, it->Confidence(tesseract::RIL_WORD)};
        if (word.text.find_first_not_of(" \t\n") == std::string::npos) continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
        word.box = original_box(prepared, left, top, right, bottom);
        reading.text += separator(*it, reading);
        reading.text += word.text;
        reading.words.push_back(std::move(word));
    } while (it->Next(tesseract::RIL_WORD));
    return reading;
}

}  // namespace

TextReader::TextReader(std::string data_path) : data_path_(std::move(data_path)) {}

TextReader::~TextReader() = default;

void TextReader::load() {
    std::lock_guard lock(mutex_);
    if (engine_) return;
    auto engine = std::make_unique<Engine>();
    // Its notes on the picture's resolution and the like are not the user's.
    engine->api.SetVariable("debug_file", "/dev/null");
    const std::string languages(LANGUAGES);
    const int failed = engine->api.Init(data_path_.empty() ? nullptr : data_path_.c_str(), languages.c_str(),
                                        tesseract::OEM_LSTM_ONLY);
    std::vector<std::string> loaded;
    if (failed == 0) engine->api.GetLoadedLanguagesAsVector(&loaded);
    if (std::find(loaded.begin(), loaded.end(), "ukr") == loaded.end()) throw MissingOcrData(missing_data_message());
    // Screen text has no resolution of its own; this one fits letters ~32 px high.
    engine->api.SetVariable("user_defined_dpi", "300");
    engine_ = std::move(engine);
}

bool TextReader::loaded() const {
    std::lock_guard lock(mutex_);
    return engine_ != nullptr;
}

Reading TextReader::read(const GreyImage& picture) {
    return read(prepare(picture));
}

Reading TextReader::read(const Prepared& prepared) {
    if (prepared.blank || prepared.image.empty()) return {};
    load();
    std::lock_guard lock(mutex_);
    tesseract::TessBaseAPI& api = engine_->api;
    // Tesseract asks for four threads for each line; on a busy machine the
    // runtime then gives fewer, as the load leaves room for.
    omp_set_dynamic(1);
    api.SetPageSegMode(prepared.one_line ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK);
    api.SetImage(prepared.image.pixels.data(), prepared.image.width, prepared.image.height, 1,
                 prepared.image.width);
    if (api.Recognize(nullptr) != 0) throw OcrError("Tesseract could not read the picture");
    Reading reading = collect_words(api, prepared);
    api.Clear();
    return reading;
}

}  // namespace tarvel::ocr
