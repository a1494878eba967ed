/*
 * Runs one background preparation of a text's words at a time and shows it as a button, a progress
 * bar and a stop button. Starting a run hands the word list and a copy of the words already known
 * to be absent to a worker, which sends progress and its result back as posts. Success,
 * cancellation, an exception and a failed start all end in the same step, which restores the idle
 * look and reports a text to the owner.
 */
#include "ui/prepare_bar.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <exception>
#include <system_error>

#include "app/error_log.h"
#include "text/cancel.h"
#include "ui/worker.h"

namespace tarvel {

// The absent and translated parts appear only when they count something: 3 fetched, 2 skipped, 1
// absent and 0 translated give "準備しました（取得 3 語・取得済み 2 語・辞書になし 1 語）".
QString prepare_report_text(const PrepareReport& report) {
    QString text = report.cancelled ? QStringLiteral("準備を中止しました") : QStringLiteral("準備しました");
    text += QStringLiteral("（取得 %1 語・取得済み %2 語").arg(report.fetched).arg(report.skipped);
    if (!report.absent.empty()) text += QStringLiteral("・辞書になし %1 語").arg(report.absent.size());
    if (report.translated > 0) text += QStringLiteral("・訳 %1 語").arg(report.translated);
    return text + QStringLiteral("）");
}

PrepareBar::PrepareBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    start_ = new QPushButton(QStringLiteral("辞書で準備"));
    start_->setObjectName(QStringLiteral("reader_prepare"));
    start_->setToolTip(QStringLiteral("この文章の語の辞書ページを取得して保存します"));
    bar_ = new QProgressBar;
    bar_->setObjectName(QStringLiteral("reader_progress"));
    bar_->setMinimumWidth(220);
    bar_->setTextVisible(true);
    stop_ = new QPushButton(QStringLiteral("中止"));
    stop_->setObjectName(QStringLiteral("reader_stop"));
    layout->addWidget(start_);
    layout->addWidget(bar_);
    layout->addWidget(stop_);
    bar_->hide();
    stop_->hide();
    connect(start_, &QPushButton::clicked, this, [this] {
        if (asked) asked();
    });
    connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
}

PrepareBar::~PrepareBar() { stop_source_.request_stop(); }

void PrepareBar::start(std::vector<std::string> words, SearchServices services, PrepareOptions options) {
    if (running_) return;
    // A stop source stays stopped once asked, so each run needs a new one; with the old one, a run
    // after "中止" would be cancelled from the outset.
    stop_source_ = std::stop_source();
    const unsigned run = ++run_;
    running_ = true;
    start_->setEnabled(false);
    show_progress({0, words.size(), {}, {}});
    bar_->show();
    stop_->show();
    Work work = [this, run, words = std::move(words), services = std::move(services), options, absent = absent_](
                    const std::stop_token& stop, const Post& post) mutable {
        auto progress = [&](const PrepareProgress& p) {
            post([this, run, p] {
                if (run != run_) return;
                show_progress(p);
                // A report with no word done yet moves only the bar.
                if (word_done && p.done > 0) word_done();
            });
        };
        QString said;
        try {
            said = prepare_report_text(prepare_words(words, services, options, absent, progress, stop));
        } catch (const Cancelled&) {
            said = QStringLiteral("準備を中止しました");
        } catch (const std::exception& e) {
            append_log_line("reader preparation: " + failure_text(e));
            said = QStringLiteral("準備できませんでした: ") + QString::fromStdString(failure_text(e));
        }
        // Posted after the catches, so a cancelled or failed run also leaves the running state.
        post([this, run, said, absent = std::move(absent)]() mutable { finish(run, said, std::move(absent)); });
    };
    try {
        start_work(*this, std::move(work), stop_source_.get_token());
    } catch (const std::system_error& e) {
        // No worker exists to post here, so the run is ended directly, and `ended` is called
        // before start() returns.
        finish(run, QStringLiteral("準備を始められませんでした: ") + QString::fromUtf8(e.what()), absent_);
    }
}

void PrepareBar::stop() {
    stop_source_.request_stop();
    if (!running_) return;
    // The run still counts as running until finish(), so a new start is refused; finish() enables
    // the button again.
    stop_->setEnabled(false);
}

void PrepareBar::show_progress(const PrepareProgress& progress) {
    // A maximum of at least 1, because Qt shows a 0 to 0 range as a busy indicator.
    bar_->setRange(0, static_cast<int>(std::max<std::size_t>(progress.total, 1)));
    bar_->setValue(static_cast<int>(progress.done));
    bar_->setFormat(QString::fromStdString(progress_text(progress)));
}

void PrepareBar::finish(unsigned run, const QString& text, std::unordered_set<std::string> absent) {
    if (run != run_) return;
    running_ = false;
    // Adds this run's finds to the earlier ones; words already in the set stay single.
    absent_.merge(absent);
    start_->setEnabled(true);
    stop_->setEnabled(true);
    bar_->hide();
    stop_->hide();
    if (ended) ended(text);
}

}  // namespace tarvel
