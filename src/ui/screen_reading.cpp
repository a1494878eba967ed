/*
 * Carries one reading from screen grab to opened text. start takes the picture, the overlay
 * returns an area of it, and that part is turned to grey and read on a worker, whose result is
 * posted back and sent to the target as a word, a text or a status. busy_ is true from start until
 * end, which each outcome passes through before the target hears of it, so a target may call start
 * again from its callback.
 */
#include "ui/screen_reading.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <optional>

#include "app/error_log.h"
#include "app/selection.h"
#include "ocr/reader.h"
#include "ui/qt_text.h"
#include "ui/screen_area.h"
#include "ui/worker.h"

namespace tarvel {

namespace {

// The words of `text`: what lies between spaces and holds a letter or digit
// (a dash or a stray mark read from the picture's edge is no word).
QStringList words_of(const std::string& text) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QStringList words;
    for (const QString& part : qstr(text).split(spaces, Qt::SkipEmptyParts)) {
        if (std::any_of(part.begin(), part.end(), [](QChar c) { return c.isLetterOrNumber(); })) words << part;
    }
    return words;
}

}  // namespace

ScreenText screen_text(const std::string& cleaned) {
    const QStringList words = words_of(cleaned);
    if (words.isEmpty()) return {};
    const std::string first = words.front().toStdString();
    // The words are counted without stray marks, but the text keeps them: "— apple" is one word
    // and opens as Word, "look up" as Text with its word taken from "look". When
    // word_from_selection gives nothing, the first word is used as it stands.
    ScreenText read{words.size() == 1 ? ScreenText::Kind::Word : ScreenText::Kind::Text, cleaned,
                    word_from_selection(first).value_or(first)};
    return read;
}

QString screen_text_title(const QTime& time) {
    return QStringLiteral("画面 ") + time.toString(QStringLiteral("HH:mm"));
}

ocr::GreyImage grey_image(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    ocr::GreyImage out = ocr::GreyImage::filled(grey.width(), grey.height());
    for (int y = 0; y < grey.height(); ++y) {
        // QImage pads each row to a multiple of four bytes, while the output has no gaps, so rows
        // are copied one by one: at width 10, 10 of 12 bytes are taken.
        const uchar* row = grey.constScanLine(y);
        std::copy(row, row + grey.width(), out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * grey.width());
    }
    return out;
}

ScreenReader::ScreenReader(Target target, ScreenGrabber grab, std::function<ocr::KnownWord()> known,
                           std::string data_path)
    : target_(std::move(target)),
      grab_(std::move(grab)),
      known_(std::move(known)),
      reader_(std::make_shared<ocr::TextReader>(std::move(data_path))) {}

ScreenReader::~ScreenReader() = default;

void ScreenReader::start(const QString& save_path) {
    if (busy_) {
        if (picker_) picker_->open();
        return;
    }
    // Set before the grab, which may call back at once; set afterwards, it would undo the reset
    // made by end and block later starts.
    busy_ = true;
    save_path_ = save_path;
    grab_(
        *this, [this](ScreenShot shot) { grabbed(std::move(shot)); },
        [this](const QString& why) {
            end();
            if (!why.isEmpty()) target_.say(why);
            target_.cancelled();
        });
}

void ScreenReader::grabbed(ScreenShot shot) {
    picker_ = std::make_unique<AreaPicker>(std::move(shot.picture), shot.geometry);
    picker_->chosen = [this](const QRect& area) { chosen(area); };
    picker_->cancelled = [this] {
        end();
        target_.cancelled();
    };
    picker_->open();
}

void ScreenReader::chosen(const QRect& area) {
    // Copied while the overlay still holds the picture. Once it is released, busy_ stays true with
    // no picker, so a start during the reading does nothing.
    const QImage part = picker_->picture().copy(area);
    // The overlay is inside its own event handler: it goes once that is over.
    picker_.release()->deleteLater();
    if (!save_path_.isEmpty() && !part.save(save_path_, "PNG")) {
        target_.say(QStringLiteral("画像を保存できませんでした: ") + save_path_);
    }
    if (part.isNull()) return finished({});
    read(part);
}

void ScreenReader::read(const QImage& area) {
    ocr::GreyImage picture;
    try {
        picture = grey_image(area);
    } catch (const ocr::OcrError& e) {
        end();
        target_.say(QString::fromStdString(e.what()));
        return;
    }
    ocr::KnownWord known = known_ ? known_() : ocr::KnownWord{};
    // The worker uses only what it captured, with the reader shared so that it outlives this
    // object if need be; members are touched only in the posted function.
    auto work = [this, reader = reader_, picture = std::move(picture), known = std::move(known)](const std::stop_token&,
                                                                                                 const Post& post) {
        ScreenText read;
        std::optional<std::string> failure;
        try {
            read = screen_text(ocr::cleaned_text(reader->read(picture).text, known));
        } catch (const ocr::MissingOcrData& e) {
            // The message names the package to install.
            failure = e.what();
        } catch (const std::exception& e) {
            failure = failure_text(e);
        }
        post([this, read = std::move(read), failure = std::move(failure)] {
            if (!failure) return finished(read);
            end();
            target_.say(QString::fromStdString(*failure));
        });
    };
    start_work(*this, std::move(work));
}

void ScreenReader::finished(const ScreenText& read) {
    end();
    switch (read.kind) {
    case ScreenText::Kind::Nothing: target_.say(qstr(ocr::NOTHING_READ_NOTE)); break;
    case ScreenText::Kind::Word: target_.word(read.word); break;
    case ScreenText::Kind::Text: target_.text(qstr(read.text), screen_text_title(QTime::currentTime())); break;
    }
}

void ScreenReader::end() {
    busy_ = false;
    // A cancelling overlay is still inside its own event handler here, so it is deleted later and
    // not at once. After a choice, chosen has already let it go.
    if (picker_) picker_.release()->deleteLater();
}

}  // namespace tarvel
