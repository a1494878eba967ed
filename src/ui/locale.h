#pragma once
// Qt's own texts (dialog buttons, context menus, file dialogs) in Japanese,
// and the save dialog's settings.
#include <QLocale>
#include <QString>

class QCoreApplication;
class QFileDialog;
class QWidget;

namespace tarvel {

// Installs Qt's Japanese translations when `locale` is Japanese; true when
// they were found and installed.
bool install_qt_translations(QCoreApplication& app, const QLocale& locale);

// The save dialog for a page received for `word`: in Japanese whatever the
// locale, opening in the home directory with "{word}.html" proposed and
// filters for HTML and for all files.
void prepare_save_dialog(QFileDialog& dialog, const QString& word);

// The save dialog for flashcards: in Japanese whatever the locale, opening
// in the home directory with "tarvel-ja.txt" proposed, filters for Anki's
// format, CSV and all files; choosing a format's filter gives the name its
// suffix.
inline const QString EXPORT_ANKI_FILTER = QStringLiteral("Anki (*.txt)");
inline const QString EXPORT_CSV_FILTER = QStringLiteral("CSV (*.csv)");
void prepare_export_dialog(QFileDialog& dialog);

// A message box of the program's own with its buttons in Japanese whatever
// the locale: "OK" alone, or `yes` and "キャンセル" (true when `yes` was
// chosen).
void inform(QWidget* parent, const QString& title, const QString& text);
bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& yes);

}  // namespace tarvel
