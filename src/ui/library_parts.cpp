// The window's parts of the learner's own library: the star of the headword
// shown, and the index of the pages kept before the index existed (built in
// the background, its progress in the status line).
#include <chrono>
#include <exception>
#include <system_error>

#include "app/error_log.h"
#include "app/fulltext.h"
#include "text/cancel.h"
#include "ui/history_dialog.h"
#include "ui/result_pane.h"
#include "ui/search_runner.h"
#include "ui/star_button.h"
#include "ui/status_line.h"
#include "ui/window.h"
#include "ui/worker.h"

namespace tarvel {

void MainWindow::refresh_star() {
    star_->refresh();
    if (history_ && history_->isVisible()) history_->reload();
}

void MainWindow::start_indexing() {
    const std::shared_ptr<Library> library = pane_->runner().services().library;
    if (!library || library->read_only()) return;
    const std::shared_ptr<Translator> translator = pane_->runner().services().translator;
    Work work = [this, library, translator](const std::stop_token& stop, const Post& post) {
        if (library->pages_to_index() == 0) return;
        // Said only when it takes long enough to be noticed.
        const auto start = std::chrono::steady_clock::now();
        bool told = false;
        auto progress = [&](std::size_t done, std::size_t total) {
            if (!told && std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) return;
            told = true;
            post([this, done, total] {
                if (!busy()) set_status(QStringLiteral("本文の索引を作成中… %1/%2").arg(done).arg(total));
            });
        };
        try {
            const std::size_t done = index_kept_pages(*library, *translator, progress, stop);
            if (told) post([this, done] { notice(QStringLiteral("本文の索引を作成しました（%1 ページ）").arg(done)); });
        } catch (const Cancelled&) {
        } catch (const std::exception& e) {
            if (stop.stop_requested()) return;
            // The pages left are indexed at the next start.
            append_log_line("full-text index: " + failure_text(e));
            post([this] { notice(QStringLiteral("本文の索引を作成できませんでした（詳細は tarvel_ja_error.log）")); });
        }
    };
    try {
        start_work(*this, std::move(work), index_stop_.get_token());
    } catch (const std::system_error& e) {
        append_log_line(std::string("full-text index not started: ") + e.what());
    }
}

}  // namespace tarvel
