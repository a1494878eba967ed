// Moving between words through the history of every word looked up, and to
// a sense found in the text read.
#include <QLineEdit>

#include "ui/controls.h"
#include "ui/flashcards.h"
#include "ui/history_dialog.h"
#include "ui/result_pane.h"
#include "ui/search_runner.h"
#include "ui/star_button.h"
#include "ui/status_line.h"
#include "ui/window.h"

namespace tarvel {

void MainWindow::open_history() {
    const SearchServices& services = pane_->runner().services();
    if (!services.library) {
        set_status(services.library_note.empty() ? QStringLiteral("履歴を開けません")
                                                 : QString::fromStdString(services.library_note));
        return;
    }
    if (history_ != nullptr) {
        history_->reload();
    } else {
        history_ = new HistoryDialog(
            services.library, options_.confirm, [this](const std::string& word) { search_for(word); }, this);
        history_->set_export([this](const std::vector<std::string>& words) {
            ExportOptions options;
            options.deck = settings_.anki_deck;
            options.note_type = settings_.anki_note_type;
            options.search = search_options();
            options.interval = settings_.export_interval;
            export_->start(words, options, history_->isVisible() ? static_cast<QWidget*>(history_) : this);
        });
        history_->set_show_found([this](const FindHit& hit) { show_found(hit); });
        history_->set_star_changed([this](const std::string&, bool) { star_->refresh(); });
    }
    history_->show();
    history_->raise();
    history_->activateWindow();
    history_->filter()->setFocus();
}

void MainWindow::show_found(const FindHit& hit) {
    if (hit.word.empty()) return;
    cancel_search();
    controls_->set_word(QString::fromStdString(hit.word));
    // From the kept page the text was found in: nothing is asked of the
    // site or of a translation service.
    SearchOptions options = search_options();
    options.offline = true;
    pane_->status_line().set_busy(true);
    pane_->search(hit.word, options, ResultPane::Sense{hit.headword, hit.sense});
}

}  // namespace tarvel
