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

using Arrival = tarvel::SingleInstance::Arrival;

// The exit status of a start whose request went to another program, with
// what it has to say.
int ended(Arrival arrival) {
    switch (arrival) {
    case Arrival::Taken: return 0;
    case Arrival::Refused:
        std::fprintf(stderr, "tarvel-ja: the running program looks up one Ukrainian word at a time\n");
        return 2;
    case Arrival::First:
    case Arrival::NoAnswer: break;
    }
    std::fprintf(
        stderr, "tarvel-ja: the running program did not answer within %lld seconds\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(tarvel::HAND_OVER_PATIENCE).count()));
    return 2;
}

// Either this start is the program (nullopt), or it ends with the exit
// status given: a program running, or starting at the same moment, took
// its request or turned it away, or did not answer in time. Never a second
// program while one holds the name.
std::optional<int> handed_over(const tarvel::StartRequest& request) {
    const Arrival arrival = tarvel::SingleInstance().arrive(request);
    if (arrival == Arrival::First) return std::nullopt;
    return ended(arrival);
}

// Reads the text a --read start asks for, once: standard input cannot be
// read twice. Whether it could be; said on stderr when not.
bool load_text(tarvel::StartArgs& start) {
    if (start.action != tarvel::StartArgs::Action::Run) return true;
    if (std::optional<std::string> problem = tarvel::load_read_text(start.request)) {
        std::fprintf(stderr, "tarvel-ja: %s\n", problem->c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version need no display: answered before Qt looks for one.
    tarvel::StartArgs early = tarvel::parse_start_args(std::vector<std::string>(argv + 1, argv + argc));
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
    // hand-over itself (the popup is to show at once). The start that wins
    // the name's lock goes on to be the program.
    const bool asked = early.action == tarvel::StartArgs::Action::Run;
    if (!load_text(early)) return 2;
    if (asked) {
        QCoreApplication core(argc, argv);
        if (std::optional<int> rc = handed_over(early.request)) return *rc;
    }

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(TARVEL_APP_ID));
    // Qt has taken its own options (-platform and the like) out of argv.
    tarvel::StartArgs start = tarvel::parse_start_args(std::vector<std::string>(argv + 1, argv + argc));
    if (start.action == tarvel::StartArgs::Action::Usage) {
        std::fprintf(stderr, "tarvel-ja: %s\n%s", start.error.c_str(), tarvel::START_USAGE);
        return 2;
    }
    if (asked) {
        start.request.text = early.request.text;
    } else if (!load_text(start)) {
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
            // Where no lock could be made, a program started at the same
            // moment may hold the name after all.
            const Arrival arrival = tarvel::SingleInstance().arrive(start.request);
            return ended(arrival == Arrival::First ? Arrival::NoAnswer : arrival);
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
