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

// A message box of the program's own with its buttons in Japanese whatever
// the locale: "OK" alone, or `yes` and "キャンセル" (true when `yes` was
// chosen).
void inform(QWidget* parent, const QString& title, const QString& text);
bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& yes);

}  // namespace tarvel
