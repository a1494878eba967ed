#pragma once
// Tesseract reading a picture: Ukrainian with English beside it, so that
// Latin words stay Latin. The engine and its language data are loaded on
// the first reading, never before, and kept for the next.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/image.h"
#include "ocr/prepare.h"

namespace tarvel::ocr {

inline constexpr std::string_view LANGUAGES = "ukr+eng";
// The package that holds the Ukrainian data, named to whoever lacks it.
inline constexpr std::string_view UKRAINIAN_DATA_PACKAGE = "tesseract-ocr-ukr";

// Said when a picture held nothing to read.
inline constexpr std::string_view NOTHING_READ_NOTE = "文字を読み取れませんでした";

// Tesseract has no Ukrainian data (or cannot start); the message names the package.
class MissingOcrData : public OcrError {
public:
    using OcrError::OcrError;
};

// A rectangle of the picture that was read, in its own pixels.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ReadWord {
    std::string text;
    Box box;
    float confidence = 0;  // Tesseract's, 0 to 100
};

// Words as read: a space between words, a line break after each line and
// an empty line between paragraphs. Nothing read: no words, empty text.
struct Reading {
    std::string text;
    std::vector<ReadWord> words;
};

class TextReader {
public:
    // `data_path`: the folder of the `.traineddata` files; empty for
    // Tesseract's own (TESSDATA_PREFIX, else the system's).
    explicit TextReader(std::string data_path = {});
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Loads the engine unless loaded. MissingOcrData without Ukrainian.
    void load();
    bool loaded() const;
    // Prepares `picture` and reads it; boxes are the picture's. Loads first.
    Reading read(const GreyImage& picture);
    // Reads a prepared picture; boxes are mapped back to the original's.
    Reading read(const Prepared& prepared);

private:
    struct Engine;
    std::string data_path_;
    mutable std::mutex mutex_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace tarvel::ocr
