// Moving to a sense found in the text read.
#include "ui/controls.h"
#include "ui/result_pane.h"
#include "ui/status_line.h"
#include "ui/window.h"

namespace tarvel {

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
