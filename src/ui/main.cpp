// tarvel-ja: the desktop window.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "ui/locale.h"
#include "ui/window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tarvel::install_qt_translations(app, QLocale::system());
    int rc = 0;
    {
        tarvel::MainWindow window;
        window.show();
        rc = QApplication::exec();
    }
    // Closing the window abandons a search under way: leave at once rather
    // than run exit handlers beneath its thread.
    if (tarvel::search_running()) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
