// ocr: the text of a picture, read by Tesseract and cleaned as the window
// cleans a screen area's.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/error_log.h"
#include "app/forms.h"
#include "app/known_words.h"
#include "app/library.h"
#include "app/settings.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/json.h"
#include "ocr/clean.h"
#include "ocr/image.h"
#include "ocr/reader.h"

namespace tarvel::cli {

namespace detail {

// The pixel limit stated here is not checked in this command; a picture that load_image refuses
// ends in EXIT_USAGE.
const char OCR_HELP[] =
    "usage: tarvel-ja-cli ocr IMAGE [--json]\n"
    "\n"
    "Reads the Ukrainian (and English) text of a PNG or JPEG picture with Tesseract and prints it\n"
    "cleaned: words cut at a line's end joined, each paragraph on one line, ґ read as г put right\n"
    "where the Hunspell dictionary or a headword looked up before says so. Pictures over\n"
    "8000×8000 pixels are refused. Needs the package tesseract-ocr-ukr.\n"
    "\n"
    "Options:\n"
    "  --json         the text and each word read, with its box and Tesseract's confidence\n"
    "  -h, --help     show this help\n";

// Takes exactly one picture, with --json before or after it. Only a double dash marks an option,
// so a file named "-scan.png" is accepted.
int ocr_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    OcrOptions options;
    bool have_image = false;
    while (!r.done()) {
        if (r.is_help()) return show_help(OCR_HELP);
        if (r.current() == "--json") {
            options.json = true;
            ++r.i;
        } else if (r.current().starts_with("--") && r.current() != "--") {
            return usage_error("unknown option " + r.current());
        } else if (!have_image) {
            options.image = r.current();
            have_image = true;
            ++r.i;
        } else {
            return usage_error("ocr takes one picture");
        }
    }
    if (!have_image) return usage_error("ocr needs a picture file");
    return run_ocr(options);
}

}  // namespace detail

namespace {

// The library at its usual place; none when there is none yet.
std::shared_ptr<Library> existing_library() {
    const std::string path = Library::default_path();
    std::error_code ec;
    // Tested before opening, so that reading a picture does not start a library. A path that
    // cannot be examined counts as absent too, since exists then returns false.
    if (!std::filesystem::exists(path, ec)) return nullptr;
    return std::make_shared<Library>(path);
}

// A word the site gave before, or one Hunspell spells so, each list
// loaded when a word first needs it.
ocr::KnownWord known_words() {
    KnownWordSources sources;
    // The settings are read inside the callback, not here, so a text that needs no lookup does not
    // pay for them.
    sources.forms = [] { return hunspell_forms(load_settings().hunspell_dirs); };
    sources.library = existing_library;
    // A library that cannot be used costs only its headwords: the reason goes to stderr and the
    // reading goes on.
    sources.left_out = [](const std::string& why) {
        std::cerr << "tarvel-ja-cli: the library's headwords are left out: " << why << "\n";
    };
    return known_word_test(std::move(sources));
}

// Each word is cleaned on its own, with the same test as the whole text, so that its entry keeps
// its own box and confidence.
Json reading_json(const std::string& text, const ocr::Reading& reading, const ocr::KnownWord& known) {
    Json words = Json::array();
    for (const ocr::ReadWord& w : reading.words) {
        const Json box{{"x", w.box.x}, {"y", w.box.y}, {"width", w.box.width}, {"height", w.box.height}};
        // Rounded to one decimal: 91.26 becomes 912.6, then 913, then 91.3. The cast comes first
        // so that the division is done in double and the JSON shows no stray digits.
        words.push_back(Json{{"text", ocr::cleaned_word(w.text, known)},
                             {"box", box},
                             {"confidence", std::round(static_cast<double>(w.confidence) * 10) / 10}});
    }
    return Json{{"text", text}, {"words", words}};
}

// The picture read and cleaned, on stdout; EXIT_NOT_FOUND when nothing was read.
int read_out(const ocr::GreyImage& picture, const OcrOptions& options) {
    ocr::TextReader reader;
    const ocr::Reading reading = reader.read(picture);
    const ocr::KnownWord known = known_words();
    const std::string text = ocr::cleaned_text(reading.text, known);
    // Tested after cleaning, so a picture whose text is cleaned away entirely counts as nothing
    // read. stdout then stays empty, with --json too.
    if (text.empty()) {
        std::cerr << "tarvel-ja-cli: " << ocr::NOTHING_READ_NOTE << "\n";
        return EXIT_NOT_FOUND;
    }
    const std::string out = options.json ? dump_one_line(reading_json(text, reading, known)) : text;
    // cleaned text and JSON both come without a final line break here, so one is added for either.
    if (!detail::write_out(out + "\n")) return EXIT_OTHER;
    return EXIT_FOUND;
}

}  // namespace

int run_ocr(const OcrOptions& options) {
    // Declared outside the try blocks because loading and reading are guarded separately: a fault
    // of the picture gives EXIT_USAGE, a failure while reading it EXIT_OTHER.
    ocr::GreyImage picture;
    try {
        picture = ocr::load_image(options.image);
    } catch (const ocr::OcrError& e) {
        // Not a picture, too large or damaged: the input is at fault.
        std::cerr << "tarvel-ja-cli: " << e.what() << "\n";
        return EXIT_USAGE;
    }
    try {
        return read_out(picture, options);
    } catch (const ocr::MissingOcrData& e) {
        // Handlers are tried in order, so this one stands before the general one, to print the
        // exception's own message instead of failure_text's.
        std::cerr << "tarvel-ja-cli: " << e.what() << "\n";
        return EXIT_OTHER;
    } catch (const std::exception& e) {
        std::cerr << "tarvel-ja-cli: " << failure_text(e) << "\n";
        return EXIT_OTHER;
    }
}

}  // namespace tarvel::cli
