/*
 * Runs one flashcard export at a time for the window. start() settles the path and format, raises
 * running_, puts up the progress dialog and hands export_words() to a worker. The worker leaves
 * the members alone and passes its news through post: progressed() for each report that comes,
 * then finished() once. finished() is the one place that lowers running_ and takes the dialog
 * down, also when the worker could not be started.
 */
#include "ui/flashcards.h"

#include <QDir>
#include <QFileDialog>
#include <QProgressDialog>
#include <exception>
#include <memory>
#include <system_error>

#include "app/error_log.h"
#include "app/status.h"
#include "text/error.h"
#include "ui/locale.h"
#include "ui/qt_text.h"
#include "ui/worker.h"

namespace tarvel {

namespace {

// The format of the filter chosen, or of the name's suffix under "all files".
ExportFormat format_of(const QString& path, const QString& filter) {
    // A filter that names a format wins over the suffix: "a.csv" under the Anki filter is written
    // as Anki. Otherwise "a.CSV" gives Csv, and "a.txt" or a bare "a" gives Anki.
    if (filter == EXPORT_CSV_FILTER) return ExportFormat::Csv;
    if (filter == EXPORT_ANKI_FILTER) return ExportFormat::Anki;
    return path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? ExportFormat::Csv : ExportFormat::Anki;
}

// An empty path means that the user cancelled; the format then has no meaning.
struct Destination {
    QString path;
    ExportFormat format = ExportFormat::Anki;
};

Destination ask_destination(QWidget* parent) {
    QFileDialog dialog(parent);
    prepare_export_dialog(dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    // value(0) yields an empty string for an empty list, which start() takes as a cancel.
    const QString path = dialog.selectedFiles().value(0);
    return {path, format_of(path, dialog.selectedNameFilter())};
}

// The word and the remaining seconds each add a line only when known, so the first text, with 0
// done, is a single line.
QString progress_text(const ExportProgress& p) {
    QString text = QStringLiteral("単語帳に書き出しています: %1/%2語").arg(p.done).arg(p.total);
    if (!p.word.empty()) text += QStringLiteral("\n%1").arg(qstr(p.word));
    if (p.remaining) text += QStringLiteral("\n残り約%1秒").arg(p.remaining->count());
    return text;
}

}  // namespace

FlashcardExport::FlashcardExport(SearchServices services, QWidget* window)
    : QObject(window), services_(std::move(services)), window_(window) {}

// Only asks for the stop; nothing here waits for the worker to end.
FlashcardExport::~FlashcardExport() { abort_.request_stop(); }

void FlashcardExport::start(const std::vector<std::string>& words, ExportOptions options, QWidget* parent) {
    if (words.empty()) return;
    if (running_) {
        if (notice) notice(QStringLiteral("単語帳の書き出しが進行中です"));
        if (progress_) progress_->raise();
        return;
    }
    Destination to;
    if (ask_path) {
        // A path from ask_path comes with no filter, so its suffix decides the format.
        to.path = ask_path(parent);
        to.format = format_of(to.path, QString());
    } else {
        to = ask_destination(parent);
    }
    // Nothing has been changed up to here, so a cancel leaves the object ready for the next
    // start().
    if (to.path.isEmpty()) return;
    options.format = to.format;
    const std::string output = QDir::toNativeSeparators(to.path).toStdString();

    running_ = true;
    // A stop source cannot be reset once stopped: without new ones, an export after a cancelled
    // one would be stopped from its first word.
    cancel_ = std::stop_source();
    abort_ = std::stop_source();
    // The window's own child, so that closing the history leaves it up.
    auto* dialog = new QProgressDialog(window_);
    dialog->setObjectName(QStringLiteral("export_progress"));
    dialog->setWindowTitle(QStringLiteral("単語帳に書き出す"));
    dialog->setCancelButtonText(QStringLiteral("キャンセル"));
    dialog->setRange(0, static_cast<int>(words.size()));
    // Left on, these would reset and hide the dialog as soon as the value reached the maximum,
    // while the worker may still be busy. finished() closes it instead.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setLabelText(progress_text({0, words.size(), {}, {}}));
    // Cancelling only asks: running_ stays true, and start() refuses another export, until the
    // worker's finished() arrives.
    connect(dialog, &QProgressDialog::canceled, this, [this] {
        cancel_.request_stop();
        if (progress_) progress_->setLabelText(QStringLiteral("書き出しを中止しています…"));
    });
    progress_ = dialog;
    dialog->show();
    if (notice) notice(QStringLiteral("単語帳に書き出しています…"));

    // Everything the worker reads is copied in, since start() returns while it runs. `this` serves
    // only to make the posted calls.
    auto work = [this, words, output, options, services = services_, cancel = cancel_.get_token()](
                    const std::stop_token& abort, const Post& post) {
        std::string current = "export";  // the word under way, for a failure's report
        ExportReport report;
        QString failure;
        try {
            report = export_words(
                words, output, options, services,
                [&](const ExportProgress& p) {
                    // A report without a word keeps the last one, so a later failure is still put
                    // down to it.
                    if (!p.word.empty()) current = p.word;
                    // The report is copied, as the reference may not outlive this callback.
                    post([this, p] { progressed(p); });
                },
                cancel, abort);
        } catch (const std::exception& e) {
            // A network failure is reported with the word under way and shown as a status text;
            // other exceptions just give their own text.
            const Failure kind = classify_failure(e);
            failure = qstr(is_network_failure(kind) ? status_text(report_failure(current, e, options.search))
                                                    : failure_text(e));
        } catch (...) {
            failure = qstr(status_text(report_failure(current, Error("unknown failure"), options.search)));
        }
        // Stands after the handlers, so success, cancel and failure all end in finished().
        post([this, report, output, failure] { finished(report, output, failure); });
    };
    try {
        start_work(*this, std::move(work), abort_.get_token());
    } catch (const std::system_error& e) {
        // The thread could not be started, so no call will be posted: finishing here frees
        // running_ and the dialog.
        finished({}, {}, qstr(failure_text(e)));
    }
}

void FlashcardExport::progressed(const ExportProgress& p) {
    // A report posted before the worker saw the cancel would overwrite the "stopping" label.
    if (!progress_ || cancel_.stop_requested()) return;
    // The maximum goes first, because a value outside the range is ignored.
    progress_->setMaximum(static_cast<int>(p.total));
    progress_->setValue(static_cast<int>(p.done));
    progress_->setLabelText(progress_text(p));
}

void FlashcardExport::finished(const ExportReport& report, const std::string& output, const QString& failure) {
    running_ = false;
    if (progress_) {
        QProgressDialog* dialog = progress_;
        progress_ = nullptr;
        // The dialog lives on until the event loop deletes it; cut off from this object, it can no
        // longer set off the cancel handler.
        dialog->disconnect(this);
        dialog->hide();
        dialog->deleteLater();
    }
    if (!notice) return;
    // A failure comes first: the report beside it may be just a default one, with nothing to
    // count.
    if (!failure.isEmpty()) {
        notice(QStringLiteral("単語帳の書き出しに失敗しました: ") + failure);
        return;
    }
    QString text = report.cancelled ? QStringLiteral("単語帳の書き出しを中止しました: ")
                                    : QStringLiteral("単語帳に書き出しました: ");
    // The path is filled in last, so a "%1" within it is not taken for a place marker.
    text += QStringLiteral("%1語（%2枚） → %3").arg(report.words).arg(report.notes).arg(qstr(output));
    if (report.skipped) text += QStringLiteral("（書き出し済み: %1語）").arg(report.skipped);
    // Anki's text import takes no media: the sounds are copied by hand.
    if (report.sounds) {
        text += QStringLiteral("（音声 %1 件 → %2。Anki の collection.media フォルダにコピーしてください）")
                    .arg(report.sounds)
                    .arg(qstr(media_path(output)));
    }
    if (!report.unvoiced.empty()) {
        text += QStringLiteral("（") + qstr(unvoiced_text(report.unvoiced)) + QStringLiteral("）");
    }
    if (!report.not_found.empty()) {
        text += QStringLiteral("（見つからなかった語: %1 → %2）")
                    .arg(report.not_found.size())
                    .arg(qstr(not_found_path(output)));
    }
    notice(text);
}

}  // namespace tarvel
