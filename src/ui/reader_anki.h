#pragma once
// "Anki に追加" in the reader: the chosen words of the text (or, once the
// learner agrees, every 新出 one) to Anki as notes, each with its 文脈, the
// sentence of its first occurrence. Words without a kept page are looked up
// first, at the export's pace; all of it off the window's thread, its
// progress and end told as one line of status.
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/export.h"
#include "app/search.h"

class QWidget;

namespace tarvel {

struct AnkiOutcome;
struct ProgramState;
struct TextReading;

class ReaderAnki : public QObject {
public:
    // Asks a yes-or-no question; a message box with Japanese buttons when absent.
    using Confirm = std::function<bool(QWidget* parent, const QString& question)>;

    // `tab` asks the questions and owns the work; `state` gives the Anki
    // settings, the key and the services.
    ReaderAnki(QWidget& tab, std::shared_ptr<ProgramState> state, Confirm confirm = {});
    // Stops the sending; nothing of it is told afterwards.
    ~ReaderAnki() override;

    // Sends the notes of `chosen` (dictionary forms of `reading`, the reading
    // of `body`); none chosen: the 新出 ones, when the learner agrees. Does
    // nothing while a sending runs.
    void send(std::string_view body, const TextReading& reading, std::vector<std::string> chosen,
              const SearchOptions& search);
    bool running() const { return running_; }
    // Stops the sending at once, the word under way dropped.
    void stop();

    // A line of status: the progress, then the end.
    std::function<void(const QString& text)> said;

private:
    void start(std::vector<std::string> words, std::map<std::string, std::string> contexts,
               const SearchOptions& search);
    void ended(const AnkiOutcome& outcome, const ExportReport& report, const QString& failure);
    void say(const QString& text);

    QWidget& tab_;
    std::shared_ptr<ProgramState> state_;
    Confirm confirm_;
    bool running_ = false;
    std::stop_source stop_;
};

// "Anki に送っています: 3/10 語（слово）".
QString anki_sending_text(const ExportProgress& progress);

}  // namespace tarvel
