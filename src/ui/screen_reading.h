#pragma once
// Reading a screen area: the screen is taken, the learner marks the area on
// the overlay, and Tesseract reads it on a worker thread (loaded at the
// first reading, never before). One word goes to the popup, more to the
// reader as a new text, nothing to the status line.
#include <QImage>
#include <QObject>
#include <QString>
#include <QTime>
#include <functional>
#include <memory>
#include <string>

#include "ocr/clean.h"
#include "ocr/image.h"
#include "ui/screen_grab.h"

namespace tarvel {

namespace ocr {
class TextReader;
}  // namespace ocr

class AreaPicker;

// What the text read in an area opens.
struct ScreenText {
    enum class Kind { Nothing, Word, Text };
    Kind kind = Kind::Nothing;
    // The whole text, cleaned.
    std::string text;
    // Its first word as a search takes it; empty when it has none.
    std::string word;
};
ScreenText screen_text(const std::string& cleaned);

// A text read from the screen is titled so in the reader: "画面 HH:MM".
QString screen_text_title(const QTime& time);

// `picture`'s pixels as grey levels.
ocr::GreyImage grey_image(const QImage& picture);

class ScreenReader : public QObject {
public:
    struct Target {
        std::function<void(const std::string& word)> word;
        std::function<void(const QString& text, const QString& title)> text;
        // Nothing read, or why nothing could be.
        std::function<void(const QString& status)> say;
        // The overlay was cancelled, or the desktop gave no picture.
        std::function<void()> cancelled;
    };
    // `known` makes the word test of each reading, which may run on a worker
    // thread; `data_path`: Tesseract's data folder, empty for its own.
    ScreenReader(Target target, ScreenGrabber grab, std::function<ocr::KnownWord()> known, std::string data_path = {});
    ~ScreenReader() override;

    // Takes the screen and opens the overlay, unless it is open or a reading
    // is under way. With `save_path`, the area is saved there as PNG too.
    void start(const QString& save_path = {});
    // The overlay while it is open.
    AreaPicker* picker() const { return picker_.get(); }
    bool busy() const { return busy_; }

private:
    void grabbed(ScreenShot shot);
    void chosen(const QRect& area);
    void read(const QImage& area);
    void finished(const ScreenText& read);
    void end();

    Target target_;
    ScreenGrabber grab_;
    std::function<ocr::KnownWord()> known_;
    // Shared with the reading under way, which may outlive this object.
    std::shared_ptr<ocr::TextReader> reader_;
    std::unique_ptr<AreaPicker> picker_;
    QString save_path_;
    bool busy_ = false;
};

}  // namespace tarvel
