// The window's flashcard export: the words of the history dialog written
// through the same export as the command line's, on a worker thread, with
// a progress dialog that can stop it between words.
#include <QDir>
#include <QFileDialog>
#include <QProgressDialog>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "app/export.h"
#include "app/status.h"
#include "text/error.h"
#include "ui/history_dialog.h"
#include "ui/locale.h"
#include "ui/search.h"
#include "ui/window.h"

namespace tarvel {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

// The format of the filter chosen, or of the name's suffix under "all files".
ExportFormat format_of(const QString& path, const QString& filter) {
    if (filter == EXPORT_CSV_FILTER) return ExportFormat::Csv;
    if (filter == EXPORT_ANKI_FILTER) return ExportFormat::Anki;
    return path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? ExportFormat::Csv : ExportFormat::Anki;
}

struct Destination {
    QString path;
    ExportFormat format = ExportFormat::Anki;
};

Destination ask_destination(QWidget* parent) {
    QFileDialog dialog(parent);
    prepare_export_dialog(dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QString path = dialog.selectedFiles().value(0);
    return {path, format_of(path, dialog.selectedNameFilter())};
}

struct ExportJob {
    std::vector<std::string> words;
    std::string output;
    ExportOptions options;
    SearchServices services;
    std::shared_ptr<detail::Poster> poster;
    std::shared_ptr<std::atomic<bool>> cancel;
};

void export_work(const ExportJob& job) {
    const std::shared_ptr<detail::Poster>& poster = job.poster;
    std::string current = "export";  // the word under way, for a failure's report
    ExportReport report;
    QString failure;
    try {
        report = export_words(job.words, job.output, job.options, job.services,
                              [&](const ExportProgress& p) {
                                  if (!p.word.empty()) current = p.word;
                                  poster->post([p](MainWindow& w) { w.export_progressed(p); });
                              },
                              job.cancel.get());
    } catch (const std::exception& e) {
        failure = qstr(failure_kind(e) == FailureKind::Network ? report_failure(current, e, job.options.search)
                                                                : failure_text(e));
    } catch (...) {
        failure = qstr(report_failure(current, Error("unknown failure"), job.options.search));
    }
    poster->post([report, output = job.output, failure](MainWindow& w) { w.export_finished(report, output, failure); });
}

QString progress_text(const ExportProgress& p) {
    QString text = QStringLiteral("単語帳に書き出しています: %1/%2語").arg(p.done).arg(p.total);
    if (!p.word.empty()) text += QStringLiteral("\n%1").arg(qstr(p.word));
    if (p.remaining) text += QStringLiteral("\n残り約%1秒").arg(p.remaining->count());
    return text;
}

}  // namespace

void MainWindow::export_flashcards(const std::vector<std::string>& words) {
    if (words.empty()) return;
    if (exporting()) {
        notice(QStringLiteral("単語帳の書き出しが進行中です"));
        if (export_progress_) export_progress_->raise();
        return;
    }
    QWidget* parent = history_ && history_->isVisible() ? static_cast<QWidget*>(history_) : this;
    Destination to;
    if (options_.ask_export_path) {
        to.path = options_.ask_export_path(parent);
        to.format = format_of(to.path, QString());
    } else {
        to = ask_destination(parent);
    }
    if (to.path.isEmpty()) return;

    ExportJob job;
    job.words = words;
    job.output = QDir::toNativeSeparators(to.path).toStdString();
    job.options.format = to.format;
    job.options.search = search_options();
    job.options.interval = export_interval(conf_);
    job.services = services_;
    job.poster = poster_;
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    export_cancel_ = job.cancel;

    // The window's own child, so that closing the history leaves it up.
    auto* progress = new QProgressDialog(this);
    progress->setObjectName(QStringLiteral("export_progress"));
    progress->setWindowTitle(QStringLiteral("単語帳に書き出す"));
    progress->setCancelButtonText(QStringLiteral("キャンセル"));
    progress->setRange(0, static_cast<int>(words.size()));
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setLabelText(progress_text({0, words.size(), {}, {}}));
    connect(progress, &QProgressDialog::canceled, this, [this, cancel = job.cancel] {
        cancel->store(true);
        if (export_progress_) export_progress_->setLabelText(QStringLiteral("書き出しを中止しています…"));
    });
    export_progress_ = progress;
    progress->show();
    notice(QStringLiteral("単語帳に書き出しています…"));

    detail::worker_started();
    try {
        std::thread([job = std::move(job)]() mutable {
            {
                // Released before the count drops, as a search's worker does.
                ExportJob mine = std::move(job);
                export_work(mine);
            }
            detail::worker_ended();
        }).detach();
    } catch (const std::system_error& e) {
        detail::worker_ended();
        export_finished({}, {}, qstr(failure_text(e)));
    }
}

void MainWindow::export_progressed(const ExportProgress& p) {
    if (!export_progress_ || !export_cancel_ || export_cancel_->load()) return;
    export_progress_->setMaximum(static_cast<int>(p.total));
    export_progress_->setValue(static_cast<int>(p.done));
    export_progress_->setLabelText(progress_text(p));
}

void MainWindow::export_finished(const ExportReport& report, const std::string& output, const QString& failure) {
    export_cancel_.reset();
    if (export_progress_) {
        QProgressDialog* progress = export_progress_;
        export_progress_ = nullptr;
        progress->disconnect(this);
        progress->hide();
        progress->deleteLater();
    }
    if (!failure.isEmpty()) {
        notice(QStringLiteral("単語帳の書き出しに失敗しました: ") + failure);
        return;
    }
    QString text = report.cancelled ? QStringLiteral("単語帳の書き出しを中止しました: ")
                                    : QStringLiteral("単語帳に書き出しました: ");
    text += QStringLiteral("%1語（%2枚） → %3").arg(report.words).arg(report.notes).arg(qstr(output));
    if (report.skipped) text += QStringLiteral("（書き出し済み: %1語）").arg(report.skipped);
    if (!report.not_found.empty()) {
        text += QStringLiteral("（見つからなかった語: %1 → %2）")
                    .arg(report.not_found.size())
                    .arg(qstr(not_found_path(output)));
    }
    notice(text);
}

}  // namespace tarvel
