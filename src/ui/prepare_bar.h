#pragma once
// "辞書で準備" of the reader: the pages of the text's words fetched and
// kept in the background at the export's pace, with a progress bar ("12 /
// 48 語・残り約 36 秒") and "中止". Gone with its owner, it stops the run.
#include <QWidget>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/reader_prepare.h"

class QProgressBar;
class QPushButton;

namespace tarvel {

class PrepareBar : public QWidget {
public:
    explicit PrepareBar(QWidget* parent = nullptr);
    // Stops the run under way.
    ~PrepareBar() override;

    // Fetches the pages of `words` the library lacks, skipping those the
    // site lacked earlier in this text's runs; one run at a time.
    void start(std::vector<std::string> words, SearchServices services, PrepareOptions options);
    // Stops the run under way, if any; it ends before the next word.
    void stop();
    bool running() const { return running_; }

    // The words the site has no page for, found by this text's runs.
    const std::unordered_set<std::string>& absent() const { return absent_; }
    // Another text: what the site lacked is asked again.
    void forget_absent() { absent_.clear(); }

    // "辞書で準備" was pressed.
    std::function<void()> asked;
    // A word was done: its page, if any, is kept now.
    std::function<void()> word_done;
    // The run ended, with what to say of it.
    std::function<void(const QString& text)> ended;

private:
    void show_progress(const PrepareProgress& progress);
    void finish(unsigned run, const QString& text, std::unordered_set<std::string> absent);

    QPushButton* start_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* stop_ = nullptr;
    std::stop_source stop_source_;
    bool running_ = false;
    // Tells one run's posts from those of a run stopped before it.
    unsigned run_ = 0;
    std::unordered_set<std::string> absent_;
};

// What the status line says of a run that ended.
QString prepare_report_text(const PrepareReport& report);

}  // namespace tarvel
