// The search flow: run_search on the UI thread, work on one background
// thread per search, fin back on the UI thread; and saving the received page.
#include "ui/search.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QCheckBox>
#include <atomic>
#include <exception>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>

#include "net/client.h"
#include "text/error.h"
#include "text/home.h"
#include "text/unicode.h"
#include "translate/engine_translator.h"
#include "app/numbers.h"
#include "ui/widgets.h"
#include "ui/window.h"
#include "view/paradigm_rows.h"
#include "app/status.h"
#include "view/view.h"

namespace tarvel {

namespace {

std::atomic<int> running_searches{0};

QString qstr(const std::string& s) { return QString::fromStdString(s); }

// What a search hands to its worker: copies of the values it needs and the
// objects it shares with the window.
struct SearchJob {
    std::string word;
    bool translate_examples = true;
    bool show_original = false;
    int max_examples = 0;
    // Kept out of the error log.
    std::string google_key;
    std::string deepl_key;
    std::shared_ptr<TarvelClient> client;
    std::shared_ptr<Translator> translator;
    std::shared_ptr<detail::Poster> poster;
};

// A failed search: an entry in the error log and the error status; the
// view keeps what it showed. The keys of this search are masked in both,
// since a failure's message may quote an address that carries one.
void report_failure(const SearchJob& job, const std::exception& e) {
    const std::vector<std::string> keys{job.google_key, job.deepl_key};
    append_error_log(job.word, e, keys);
    std::string status = error_status(e, keys);
    job.poster->post([status](MainWindow& w) { w.set_status(qstr(status)); });
}

void work(const SearchJob& job) {
    try {
        std::vector<Article> articles = job.client->lookup(job.word);
        if (articles.empty()) {
            std::string status = not_found_status(job.word);
            job.poster->post([status](MainWindow& w) {
                w.view().show({}, std::string(NOT_FOUND_VIEW_TEXT));
                w.set_status(qstr(status));
            });
        } else {
            job.poster->post([](MainWindow& w) { w.set_status(qstr(std::string(TRANSLATING_STATUS))); });

            std::vector<ViewRow> rows = build_view(articles, *job.translator, job.translate_examples,
                                                   job.show_original, job.max_examples);
            log_save_outcome(job.translator->cache_saved);
            std::vector<ViewRow> tables = paradigm_rows(job.client->last_paradigms);
            rows.insert(rows.end(), std::make_move_iterator(tables.begin()),
                        std::make_move_iterator(tables.end()));

            std::string status =
                finished_status(job.word, job.translator->warning, job.translator->last_engine);
            job.poster->post([rows = std::move(rows), status](MainWindow& w) {
                w.view().show(rows);
                w.set_status(qstr(status));
            });
        }
    } catch (const std::exception& e) {
        report_failure(job, e);
    } catch (...) {
        report_failure(job, Error("unknown failure"));
    }
    job.poster->post([](MainWindow& w) { w.fin(); });
}

QString ask_save_path_dialog(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("html"));
    dialog.selectFile(QStringLiteral("tarvel_result.html"));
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

}  // namespace detail

bool search_running() { return running_searches.load() > 0; }

void MainWindow::run_search() {
    std::string word = text::strip(entry_->text().toStdString());
    if (word.empty() || busy_) return;

    save_settings();

    translator_->deepl_key = text::strip(key_entry_->text().toStdString());
    translator_->google_key = text::strip(gkey_entry_->text().toStdString());
    translator_->engine = selected_engine();

    SearchJob job;
    job.word = word;
    job.translate_examples = show_ex_->isChecked();
    job.show_original = keep_orig_->isChecked();
    job.max_examples = static_cast<int>(std::clamp<long long>(conf_whole(conf_, "max_examples", 0), 0, 50));
    job.google_key = translator_->google_key;
    job.deepl_key = translator_->deepl_key;
    job.client = client_;
    job.translator = translator_;
    job.poster = poster_;

    busy_ = true;
    btn_->setEnabled(false);
    set_status(qstr(searching_status(word)));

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
        SearchJob failed;
        failed.word = word;
        failed.poster = poster_;
        report_failure(failed, e);
        failed.poster->post([](MainWindow& w) { w.fin(); });
    }
}

void MainWindow::fin() {
    busy_ = false;
    btn_->setEnabled(true);
}

void MainWindow::save_raw() {
    std::shared_ptr<const std::string> html = client_->last_html();
    if (!html || html->empty()) {
        QMessageBox::information(this, QStringLiteral("保存"), QStringLiteral("まだ検索結果がありません。"));
        return;
    }
    QString path = options_.ask_save_path ? options_.ask_save_path(this) : ask_save_path_dialog(this);
    if (path.isEmpty()) return;
    // Text mode: each line feed becomes the platform's line end. A failed
    // write is not reported.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        file.write(html->data(), static_cast<qint64>(html->size()));
    }
}

}  // namespace tarvel
