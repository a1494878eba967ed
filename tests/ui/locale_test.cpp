// Qt's own texts in Japanese and the save dialog.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QtTest>

#include "fixture.h"
#include "suite.h"
#include "ui/locale.h"

using namespace tarvel;
using namespace tarvel::testing;

// Checks the Japanese wording and the file dialogs at the level of plain Qt objects, without the
// program's window. The translation case stands first because QtTest runs the slots in the order
// they are declared, and it needs an application that still speaks English. The two dialog cases
// each set up a temporary home, let the helper under test fill in a fresh QFileDialog, and read
// the result back through its getters without showing it.
class LocaleTest : public QObject {
    Q_OBJECT

private slots:
    // Before any translation is installed: Qt speaks English, and other
    // locales leave it so.
    void qt_texts_in_japanese_for_a_japanese_locale() {
        // Looks the text up anew at each call, so it shows the translators installed at that
        // moment; a string stored once would stay English.
        auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
        QCOMPARE(cancel(), QStringLiteral("Cancel"));
        QVERIFY(!install_qt_translations(*qApp, QLocale(QLocale::English, QLocale::UnitedStates)));
        QCOMPARE(cancel(), QStringLiteral("Cancel"));
        QVERIFY(install_qt_translations(*qApp, QLocale(QLocale::Japanese, QLocale::Japan)));
        QCOMPARE(cancel(), QStringLiteral("キャンセル"));
    }

    void save_dialog() {
        TempHome home;
        QFileDialog dialog;
        prepare_save_dialog(dialog, QStringLiteral("долоня"));
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
        // Both sides are made canonical so that a temporary directory reached through a symbolic
        // link still compares equal.
        QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(QString::fromStdString(home.path(""))).canonicalPath());
        // value(0) gives an empty string when nothing is selected, so the comparison fails instead
        // of reading past the list.
        QCOMPARE(QFileInfo(dialog.selectedFiles().value(0)).fileName(), QStringLiteral("долоня.html"));
        QCOMPARE(dialog.nameFilters(),
                 (QStringList{QStringLiteral("HTML (*.html *.htm)"), QStringLiteral("すべてのファイル (*)")}));
        QCOMPARE(dialog.labelText(QFileDialog::Accept), QStringLiteral("保存"));
        QCOMPARE(dialog.labelText(QFileDialog::Reject), QStringLiteral("キャンセル"));
    }

    void export_dialog() {
        TempHome home;
        QFileDialog dialog;
        prepare_export_dialog(dialog);
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(QString::fromStdString(home.path(""))).canonicalPath());
        auto name = [&] { return QFileInfo(dialog.selectedFiles().value(0)).fileName(); };
        QCOMPARE(name(), QStringLiteral("tarvel-ja.txt"));
        QCOMPARE(dialog.nameFilters(), (QStringList{QStringLiteral("Anki (*.txt)"), QStringLiteral("CSV (*.csv)"),
                                                    QStringLiteral("すべてのファイル (*)")}));
        // A format's filter gives the name its suffix; all files leaves it.
        const std::pair<QString, QString> choices[] = {
            {QStringLiteral("CSV (*.csv)"), QStringLiteral("tarvel-ja.csv")},
            {QStringLiteral("すべてのファイル (*)"), QStringLiteral("tarvel-ja.csv")},
            {QStringLiteral("Anki (*.txt)"), QStringLiteral("tarvel-ja.txt")}};
        // The name carries over from row to row: txt becomes csv, stays csv under all files, then
        // turns back to txt.
        for (const auto& [filter, file] : choices) {
            dialog.selectNameFilter(filter);
            // selectNameFilter() does not emit this signal, which belongs to a user's choice, so
            // the test emits it itself.
            emit dialog.filterSelected(filter);
            QCOMPARE(name(), file);
        }
    }
};

TARVEL_UI_TEST(LocaleTest, "locale")
#include "locale_test.moc"
