/*
 * Gives Qt's dialogs and message boxes Japanese texts. The installed translations depend on the
 * locale and on Qt's files being found, while the save dialogs and message boxes set their own
 * texts and need neither. The export dialog starts from the save dialog's settings and replaces
 * those that differ.
 */
#include "ui/locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace tarvel {

bool install_qt_translations(QCoreApplication& app, const QLocale& locale) {
    if (locale.language() != QLocale::Japanese) return false;
    // installTranslator() does not take ownership, so the application is made the parent and keeps
    // the translator alive.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void prepare_save_dialog(QFileDialog& dialog, const QString& word) {
    dialog.setWindowTitle(QStringLiteral("受信HTMLを保存"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt's own dialog, whose texts can be set whatever the locale.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("場所:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("ファイル名:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("ファイルの種類:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
    dialog.setDirectory(QDir::home());
    dialog.setNameFilters({QStringLiteral("HTML (*.html *.htm)"), QStringLiteral("すべてのファイル (*)")});
    dialog.setDefaultSuffix(QStringLiteral("html"));
    // The suffix is part of the proposed name: an empty word gives "tarvel_result.html".
    dialog.selectFile((word.isEmpty() ? QStringLiteral("tarvel_result") : word) + QStringLiteral(".html"));
}

void prepare_export_dialog(QFileDialog& dialog) {
    // Must come first, as the title, filters, suffix and name set below replace the ones it sets.
    prepare_save_dialog(dialog, QString());
    dialog.setWindowTitle(QStringLiteral("単語帳に書き出す"));
    dialog.setNameFilters({EXPORT_ANKI_FILTER, EXPORT_CSV_FILTER, QStringLiteral("すべてのファイル (*)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QStringLiteral("tarvel-ja.txt"));
    // The dialog is also the connection's context, so the captured reference is not used after the
    // dialog is gone.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        // The filter for all files leaves the name and the default suffix as they are.
        if (filter != EXPORT_ANKI_FILTER && filter != EXPORT_CSV_FILTER) return;
        const QString suffix = filter == EXPORT_CSV_FILTER ? QStringLiteral("csv") : QStringLiteral("txt");
        dialog.setDefaultSuffix(suffix);
        // The name typed so far keeps its base.
        QString name = QFileInfo(dialog.selectedFiles().value(0)).completeBaseName();
        if (name.isEmpty()) name = QStringLiteral("tarvel-ja");
        // Only the last suffix is exchanged: with the CSV filter, "words.v2.txt" becomes
        // "words.v2.csv".
        dialog.selectFile(name + QLatin1Char('.') + suffix);
    });
}

void inform(QWidget* parent, const QString& title, const QString& text) {
    // NoButton keeps Qt from adding a standard button, whose text would follow the installed
    // translation.
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& yes) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* accept = box.addButton(yes, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    // Enter declines unless the user moves to the other button.
    box.setDefaultButton(cancel);
    box.exec();
    // Closing the box or pressing Escape counts as cancelling, so only a click on `yes` gives
    // true.
    return box.clickedButton() == accept;
}

}  // namespace tarvel
