#pragma once
// The running program: the settings and services it keeps for its life, the
// socket through which later starts hand their requests over, the clipboard
// watcher, and what it shows: the main window, the look-up popup, and the
// tray icon of a program started for the popup alone. The window and the
// popup are made when first asked for.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/outside.h"
#include "ui/screen_grab.h"
#include "ui/star_button.h"
#include "ui/window.h"

class QSystemTrayIcon;

namespace tarvel {

class Popup;
class ScreenReader;
struct ProgramState;

struct ProgramOptions {
    // The window's, for the window when it is made; its key store serves the
    // popup too.
    WindowOptions window;
    // The name later starts reach the program under.
    QString instance_name = tarvel::instance_name();
    // Whether a program started for the popup alone may stay in the tray
    // (where the desktop has one) after the popup closes.
    bool tray = true;
    // How long the clipboard stays still before a copied word is looked up.
    std::chrono::milliseconds clipboard_still = CLIPBOARD_STILL;
    // Ends the program when nothing of it is left to see; Qt's quit() when
    // absent.
    std::function<void()> quit;
    // Takes the picture of the screen a screen area is chosen on.
    ScreenGrabber grab_screen = tarvel::grab_screen;
    // Tesseract's data folder; empty for its own.
    std::string ocr_data_path;
};

class Program : public QObject {
public:
    explicit Program(ProgramOptions options = {});
    ~Program() override;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Takes the requests of later starts; false when a live program holds
    // the name (or listening fails).
    bool listen();
    // The request this start was made with: the window, or for a popup
    // request the popup alone (with a tray icon where the desktop has a
    // tray).
    void start(const StartRequest& request);
    // Carries out a request of this start or of a later one.
    void handle(const StartRequest& request);

    // Made (not shown) when first asked for.
    MainWindow& window();
    Popup& popup();
    // Gives the popup more (a button in its header, say): now when it is
    // made already, else as soon as it is.
    void extend_popup(std::function<void(Popup& popup)> extend);
    MainWindow* existing_window() const { return window_.get(); }
    Popup* existing_popup() const { return popup_.get(); }
    QSystemTrayIcon* tray_icon() const { return tray_.get(); }
    ClipboardWatcher& clipboard_watcher() { return *watcher_; }
    const ProgramState& state() const { return *state_; }

    // Whether the dictionary of word forms is still loading.
    bool forms_loading() const;

    // Where a text of more than one word read from the screen goes, titled
    // `title`, in place of the window's reader (the tests watch it there).
    std::function<void(const QString& text, const QString& title)> open_text;
    // Reads screen areas: made when first asked for.
    ScreenReader& screen_reader();

private:
    // "★" and "＋Anki" in the popup's header, attached to its pane.
    void attach_to_popup(Popup& popup);
    void show_window();
    void popup_closed();
    void look_up_copied(const std::string& word);
    void notice(const QString& text);
    // What the screen reader says: in the window's status line when it is
    // open, else in the popup.
    void say_read(const QString& text);
    void make_tray();
    void quit();

    ProgramOptions options_;
    std::shared_ptr<ProgramState> state_;
    SingleInstance instance_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<Popup> popup_;
    // The popup's star, gone with the popup.
    QPointer<StarButton> popup_star_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<ClipboardWatcher> watcher_;
    std::unique_ptr<ScreenReader> screen_reader_;
    std::vector<std::function<void(Popup&)>> popup_extensions_;
    // Started for the popup alone: it ends when the popup closes unless a
    // tray icon keeps it, or the window is open.
    bool popup_alone_ = false;
    bool forms_preloaded_ = false;
};

}  // namespace tarvel
