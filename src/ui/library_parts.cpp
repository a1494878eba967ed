// The window's parts of the learner's own library: the star of the headword
// shown, the index of the pages kept before the index existed (built in the
// background, its progress in the status line), and a result found in the
// text read opened at the sense that matched.
#include <QShortcut>
#include <chrono>
#include <exception>
#include <system_error>

#include "app/error_log.h"
#include "app/fulltext.h"
#include "text/cancel.h"
#include "ui/controls.h"
#include "ui/history_dialog.h"
#include "ui/search_runner.h"
#include "ui/star_button.h"
#include "ui/status_line.h"
#include "ui/window.h"
#include "ui/worker.h"

namespace tarvel {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

// "1. " as "1".
std::string number_of(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == ')')) text.pop_back();
    return text;
}

// The row of `rows` where the article `headword` begins, or that of its
// sense `sense` when it has one of that number before the article after it
// (`next`, empty for none) begins.
std::optional<std::size_t> row_of(const std::vector<ViewRow>& rows, const std::string& headword,
                                  const std::string& sense, const std::string& next) {
    auto head_row = [&](const ViewRow& row, const std::string& text) {
        return row.kind == RowKind::Head && !row.spans.empty() && row.spans[0].kind == SpanKind::Head &&
               row.spans[0].text == text;
    };
    std::optional<std::size_t> head;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ViewRow& row = rows[i];
        if (!head) {
            if (head_row(row, headword)) head = i;
            if (head && sense.empty()) return head;
            continue;
        }
        if (!next.empty() && head_row(row, next)) break;
        if (row.kind == RowKind::Def && !row.spans.empty() && row.spans[0].kind == SpanKind::Num &&
            number_of(row.spans[0].text) == sense) {
            return i;
        }
    }
    return head;
}

}  // namespace

void MainWindow::install_library_parts() {
    StarButton* star = controls_->star_button;
    star->set_library(runner_->services().library);
    star->on_change = [this](const std::string&, bool) {
        if (history_ && history_->isVisible()) history_->reload();
        if (star_changed) star_changed();
    };
    star->on_failure = [this](const QString& text) { notice(text); };
    // Command+D on macOS, where Qt reads Ctrl as Command.
    auto* shortcut = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_D), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { toggle_star(); });
    start_indexing();
}

void MainWindow::toggle_star() {
    if (controls_->star_button->isEnabled()) controls_->star_button->toggle_star();
}

void MainWindow::refresh_star() {
    controls_->star_button->refresh();
    if (history_ && history_->isVisible()) history_->reload();
}

void MainWindow::start_indexing() {
    const std::shared_ptr<Library> library = runner_->services().library;
    if (!library || library->read_only()) return;
    const std::shared_ptr<Translator> translator = runner_->services().translator;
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

void MainWindow::show_found(const FindHit& hit) {
    if (hit.word.empty()) return;
    if (busy()) cancel_search();
    controls_->entry->setText(qstr(hit.word));
    // From the kept page the text was found in: nothing is asked of the
    // site or of a translation service.
    SearchOptions options = search_options();
    options.offline = true;
    status_->set_busy(true);
    set_busy(true);
    status_->show_status(searching_status(hit.word));
    runner_->start(hit.word, options);
    jump_ = Jump{runner_->search_id(), hit.headword, hit.sense};
}

void MainWindow::after_result(const SearchResult& result) {
    controls_->star_button->set_headword(
        result.outcome == SearchOutcome::Found && !result.articles.empty() ? result.articles.front().head : "");
    if (!jump_) return;
    const Jump jump = *jump_;
    jump_.reset();
    if (jump.search != runner_->search_id() || result.outcome != SearchOutcome::Found) return;
    std::string next;
    for (std::size_t a = 0; a + 1 < result.articles.size(); ++a) {
        if (result.articles[a].head == jump.headword) next = result.articles[a + 1].head;
    }
    if (std::optional<std::size_t> row = row_of(view_->last_rows(), jump.headword, jump.sense, next)) {
        view_->scroll_to_row(*row);
    }
}

}  // namespace tarvel
