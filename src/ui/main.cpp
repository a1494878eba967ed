// tarvel-ja: the desktop window.
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/version.h"
#include "ui/locale.h"
#include "ui/outside.h"
#include "ui/program.h"
#include "ui/worker.h"

namespace {

// What a program already running made of this start's request: the exit
// status when it answered.
std::optional<int> handed_over(const tarvel::StartRequest& request) {
    switch (tarvel::SingleInstance().send(request)) {
    case tarvel::SingleInstance::Answer::Taken: return 0;
    case tarvel::SingleInstance::Answer::Refused:
        std::fprintf(stderr, "tarvel-ja: the running program looks up one Ukrainian word at a time\n");
        return 2;
    case tarvel::SingleInstance::Answer::NoAnswer: break;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version need no display: answered before Qt looks for one.
    const tarvel::StartArgs early = tarvel::parse_start_args(std::vector<std::string>(argv + 1, argv + argc));
    if (early.action == tarvel::StartArgs::Action::Help) {
        std::fputs(tarvel::START_USAGE, stdout);
        return 0;
    }
    if (early.action == tarvel::StartArgs::Action::Version) {
        std::printf("tarvel-ja %s\n", std::string(tarvel::program_version()).c_str());
        return 0;
    }
    // A program already running takes the request, and this start ends at
    // once: asked before looking for a display, which takes longer than the
    // hand-over itself (the popup is to show at once).
    const bool asked = early.action == tarvel::StartArgs::Action::Run;
    if (asked) {
        QCoreApplication core(argc, argv);
        if (std::optional<int> rc = handed_over(early.request)) return *rc;
    }

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(TARVEL_APP_ID));
    // Qt has taken its own options (-platform and the like) out of argv.
    const tarvel::StartArgs start = tarvel::parse_start_args(std::vector<std::string>(argv + 1, argv + argc));
    if (start.action == tarvel::StartArgs::Action::Usage) {
        std::fprintf(stderr, "tarvel-ja: %s\n%s", start.error.c_str(), tarvel::START_USAGE);
        return 2;
    }
    if (!asked) {
        if (std::optional<int> rc = handed_over(start.request)) return *rc;
    }

    tarvel::install_qt_translations(app, QLocale::system());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tarvel-ja.png")));
    int rc = 0;
    bool forms_loading = false;
    {
        tarvel::Program program;
        if (!program.listen()) {
            // A program started at the same moment holds the name.
            if (tarvel::SingleInstance().hand_over(start.request)) return 0;
        }
        program.start(start.request);
        rc = QApplication::exec();
        forms_loading = program.forms_loading();
    }
    // The window and the popup stopped their searches and the export as
    // they closed; their threads end within moments. The dictionary of word
    // forms, if it is still loading, is not waited for: leave at once rather
    // than run exit handlers beneath a thread.
    if (!tarvel::wait_for_workers(std::chrono::seconds(2)) || forms_loading) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
