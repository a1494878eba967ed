// The search flow: run_search on the UI thread, the core search on one
// background thread per search, fin back on the UI thread; and saving the
// received page.
#include "ui/search.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTextEdit>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "app/numbers.h"
#include "app/search.h"
#include "text/error.h"
#include "text/home.h"
#include "text/unicode.h"
#include "ui/locale.h"
#include "ui/outside.h"
#include "ui/widgets.h"
#include "ui/window.h"

namespace tarvel {

namespace {

std::atomic<int> running_searches{0};

QString qstr(const std::string& s) { return QString::fromStdString(s); }

// What a search hands to its worker: its own values and the objects it
// shares with the window.
struct SearchJob {
    unsigned id = 0;
    std::string word;
    SearchOptions options;
    SearchServices services;
    std::shared_ptr<detail::Poster> poster;
};

// Posts to the window only while the search is still the window's current
// one: a cancelled search has nothing more to say.
class JobPoster {
public:
    JobPoster(std::shared_ptr<detail::Poster> poster, unsigned id) : poster_(std::move(poster)), id_(id) {}
    void post(std::function<void(MainWindow&)> fn) const {
        poster_->post([id = id_, fn = std::move(fn)](MainWindow& w) mutable {
            if (w.search_id() == id) fn(w);
        });
    }

private:
    std::shared_ptr<detail::Poster> poster_;
    unsigned id_;
};

void work(const SearchJob& job) {
    auto poster = std::make_shared<JobPoster>(job.poster, job.id);
    SearchProgress progress;
    progress.status = [poster](const std::string& status) {
        poster->post([status](MainWindow& w) { w.set_status(qstr(status)); });
    };
    progress.page = [poster, word = job.word](const std::string&, std::shared_ptr<const std::string> html) {
        poster->post([html = std::move(html), word](MainWindow& w) { w.page_received(html, word); });
    };
    progress.content = [poster](const std::vector<ViewRow>& rows) {
        poster->post([rows](MainWindow& w) { w.show_content(rows); });
    };
    progress.filled = [poster](const std::vector<ViewRow>& rows, std::size_t, std::size_t) {
        poster->post([rows](MainWindow& w) { w.fill_content(rows); });
    };
    try {
        SearchResult result = search(job.word, job.options, job.services, progress);
        poster->post([result = std::move(result)](MainWindow& w) mutable { w.show_result(std::move(result)); });
    } catch (const std::exception& e) {
        std::string status = report_failure(job.word, e, job.options);
        poster->post([status](MainWindow& w) { w.set_status(qstr(status)); });
    } catch (...) {
        std::string status = report_failure(job.word, Error("unknown failure"), job.options);
        poster->post([status](MainWindow& w) { w.set_status(qstr(status)); });
    }
    poster->post([](MainWindow& w) { w.fin(); });
}

QString ask_save_path_dialog(QWidget* parent, const QString& word) {
    QFileDialog dialog(parent);
    prepare_save_dialog(dialog, word);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles().value(0);
}

}  // namespace

namespace detail {

void Poster::post(std::function<void(MainWindow&)> fn) {
    std::lock_guard lock(mutex_);
    if (window_ == nullptr) return;
    MainWindow* window = window_;
    QMetaObject::invokeMethod(window, [window, fn = std::move(fn)] { fn(*window); }, Qt::QueuedConnection);
}

void Poster::detach() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
}

void worker_started() { running_searches.fetch_add(1); }
void worker_ended() { running_searches.fetch_sub(1); }

}  // namespace detail

bool search_running() { return running_searches.load() > 0; }

void MainWindow::write_keys(std::vector<KeyChange> changes, bool remember) {
    // The credential store answers through the UI thread's event loop (its
    // client library is bound to that thread), so the writes come after the
    // search has started: a store that asks for a password holds up neither
    // the search nor what it posts.
    QTimer::singleShot(0, this, [this, changes = std::move(changes), remember] {
        std::vector<std::string> failed;
        std::vector<std::string> done;
        for (const KeyChange& change : changes) {
            bool ok = change.key ? keys_->write(change.account, *change.key) : keys_->remove(change.account);
            // A removal that fails leaves nothing unsaid: no key was to be kept.
            (ok || !change.key ? done : failed).push_back(change.account);
        }
        keys_written(failed, done, remember);
    });
}

SearchOptions MainWindow::search_options() const {
    SearchOptions options;
    options.translation.engine = selected_engine();
    options.translation.google_key = text::strip(gkey_entry_->text().toStdString());
    options.translation.deepl_key = text::strip(key_entry_->text().toStdString());
    options.view.translate_examples = show_ex_->isChecked();
    options.view.show_original = keep_orig_->isChecked();
    options.view.max_examples = static_cast<int>(conf_whole(conf_, "max_examples", 0));
    return options;
}

void MainWindow::run_search() {
    std::string word = text::strip(entry_->text().toStdString());
    if (word.empty() || busy_) return;

    // Busy from here, so that a failure to store the settings or a key is
    // said when the search ends instead of being overwritten at once.
    busy_ = true;
    save_settings();

    SearchJob job;
    job.id = ++search_id_;
    job.word = word;
    job.options = search_options();
    job.services = services_;
    job.poster = poster_;
    last_options_ = job.options;
    content_shown_ = false;

    btn_->setEnabled(false);
    set_status(qstr(searching_status(word)));
    busy_mark_->setVisible(true);
    idle_cursor_ = txt_->viewport()->cursor();
    txt_->viewport()->setCursor(Qt::BusyCursor);

    running_searches.fetch_add(1);
    try {
        std::thread([job = std::move(job)]() mutable {
            {
                // Released before the count drops, so that nothing of the
                // window's objects is touched after the program may end.
                SearchJob mine = std::move(job);
                work(mine);
            }
            running_searches.fetch_sub(1);
        }).detach();
    } catch (const std::system_error& e) {
        running_searches.fetch_sub(1);
        set_status(qstr(report_failure(word, e, last_options_)));
        fin();
    }
}

void MainWindow::show_content(const std::vector<ViewRow>& rows) {
    // The step being left keeps the reader's place for going back.
    if (!steps_.empty() && steps_[step_].search != search_id_) steps_[step_].scroll = view().scroll_fraction();
    earlier_view_ = {view().last_rows(), view().scroll_fraction(), txt_->document()->isEmpty()};
    view().show(rows);
    content_shown_ = true;
}

void MainWindow::fill_content(const std::vector<ViewRow>& rows) {
    if (content_shown_) view().fill(rows);
}

void MainWindow::show_result(SearchResult result) {
    add_step(result);
    if (result.outcome == SearchOutcome::Found && content_shown_) {
        // The article is up already: its last translations go in place.
        view().fill(result.rows);
    } else if (result.outcome == SearchOutcome::Found) {
        view().show(result.rows);
    } else {
        view().show({}, std::string(NOT_FOUND_VIEW_TEXT));
    }
    set_status(qstr(result.status));
    if (!result.suggestions.empty()) {
        status_->setTextFormat(Qt::RichText);
        status_->setText(suggestion_links(result.status, result.suggestions));
    }
    content_shown_ = false;
    earlier_view_ = {};
    last_result_ = std::move(result);
}

void MainWindow::page_received(std::shared_ptr<const std::string> html, std::string word) {
    last_html_ = std::move(html);
    last_page_word_ = std::move(word);
}

void MainWindow::cancel_search() {
    if (!busy_) return;
    // The worker cannot be stopped mid-request and runs on to its own
    // deadline with the services it holds; the next search gets services
    // of its own, as one client serves one request at a time.
    ++search_id_;
    // The dictionary of word forms is shared, loaded once.
    std::shared_ptr<LazyForms> forms = services_.forms;
    services_ = make_services(conf_, home_path(".tarvel_ja_cache.json"), Library::default_path());
    services_.forms = std::move(forms);
    set_status(QStringLiteral("キャンセルしました"));
    fin();
}

void MainWindow::fin() {
    if (content_shown_) {
        // The search ended without its result (cancelled, or failed on the
        // way): the view it replaced comes back, as if it had never begun.
        if (earlier_view_.blank) {
            view().show({});
            txt_->clear();
        } else {
            view().show(earlier_view_.rows);
            view().set_scroll_fraction(earlier_view_.scroll);
        }
        earlier_view_ = {};
        content_shown_ = false;
    }
    busy_ = false;
    btn_->setEnabled(true);
    busy_mark_->setVisible(false);
    txt_->viewport()->setCursor(idle_cursor_);
    if (!pending_notice_.isEmpty()) {
        set_status(status_->text() + QStringLiteral("（") + pending_notice_ + QStringLiteral("）"));
        pending_notice_.clear();
    }
}

void MainWindow::save_raw() {
    if (!last_html_ || last_html_->empty()) {
        inform(this, QStringLiteral("保存"), QStringLiteral("まだ検索結果がありません。"));
        return;
    }
    std::shared_ptr<const std::string> html = last_html_;
    QString word = QString::fromStdString(last_page_word_);
    QString path = options_.ask_save_path ? options_.ask_save_path(this) : ask_save_path_dialog(this, word);
    if (path.isEmpty()) return;
    // Text mode: each line feed becomes the platform's line end. What the
    // user looked up is theirs alone: a new file is readable by its owner only.
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text,
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                   file.write(html->data(), static_cast<qint64>(html->size())) == static_cast<qint64>(html->size());
    if (written) written = file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        set_status(QStringLiteral("保存できませんでした: ") + path + QStringLiteral("（") + file.errorString() +
                   QStringLiteral("）"));
        return;
    }
    set_status(QStringLiteral("保存しました: ") + QDir::toNativeSeparators(path));
}

}  // namespace tarvel
