#pragma once
// What the tests of reading the screen share: the program they read it with.
#include <QString>
#include <memory>

#include "fixture.h"
#include "ui/program.h"
#include "ui/screen_grab.h"

namespace tarvel::testing {

// A program on the fixture's home and services, without word forms or a
// tray, under `name`, counting its quits in `quits`; the screen's picture
// comes from `grab`, else from the desktop.
inline std::unique_ptr<Program> screen_program(WindowFixture& fixture, const QString& name, int& quits,
                                               ScreenGrabber grab = {}) {
    Conf conf = fixture.services->settings();
    conf["hunspell_dir"] = fixture.home->path("no-dictionary");
    fixture.home->write_settings(dump_one_line(conf));
    ProgramOptions options;
    options.window = test_options();
    options.instance_name = name;
    options.tray = false;
    options.quit = [&quits] { ++quits; };
    if (grab) options.grab_screen = std::move(grab);
    return std::make_unique<Program>(std::move(options));
}

}  // namespace tarvel::testing
