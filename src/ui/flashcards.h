#pragma once
// The window's flashcard export: the words of the history dialog written
// through the same export as the command line's, on a worker thread, with
// a progress dialog that stops it.
#include <QObject>
#include <QString>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/export.h"
#include "app/search.h"

class QProgressDialog;
class QWidget;

namespace tarvel {

class FlashcardExport : public QObject {
public:
    // `services` search the words; the progress dialog is `window`'s child.
    FlashcardExport(SearchServices services, QWidget* window);
    // Stops an export under way at once.
    ~FlashcardExport() override;

    // Asks where to write (a save-file dialog when not set; an empty answer
    // cancels) and starts writing `words`, unless an export runs already.
    void start(const std::vector<std::string>& words, ExportOptions options, QWidget* parent);
    bool running() const { return running_; }
    QProgressDialog* progress() const { return progress_; }

    std::function<QString(QWidget* parent)> ask_path;
    // Where the end (or a failure) is said.
    std::function<void(const QString& text)> notice;

private:
    void progressed(const ExportProgress& progress);
    void finished(const ExportReport& report, const std::string& output, const QString& failure);

    SearchServices services_;
    QWidget* window_;
    bool running_ = false;
    std::stop_source cancel_;  // the dialog's: stops before the next word
    std::stop_source abort_;   // the window's, as it closes: stops at once
    QProgressDialog* progress_ = nullptr;
};

}  // namespace tarvel
