#pragma once
// Look-ups that come from outside the window: a word or the selection
// handed over by a later start of the program, and words copied anywhere
// while the clipboard is watched. One window per user: a later start hands
// its request to the running window over a local socket and ends.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;

namespace tarvel {

class MainWindow;

// What a start of the program asks of the window.
struct StartRequest {
    enum class Kind { Show, Word, Selection };
    Kind kind = Kind::Show;
    QString word;  // for Kind::Word
    bool operator==(const StartRequest&) const = default;
};

// What the command line asks for.
struct StartArgs {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    StartRequest request;
    std::string error;  // for Action::Usage
};
StartArgs parse_start_args(const std::vector<std::string>& args);
extern const char* const START_USAGE;

// The local socket: in the user's own runtime folder where there is one,
// else named by the program and the user.
QString instance_name();

// One running window per name.
class SingleInstance {
public:
    explicit SingleInstance(QString name = instance_name());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Hands `request` to the window listening under the name; true once it
    // has taken it, false at once when none listens.
    bool hand_over(const StartRequest& request, int timeout_ms = 3000);
    // Takes the requests of later starts, each passed to `on_request` on
    // this thread. A socket left behind by a window that is gone is
    // removed; false when a live window holds the name or listening fails.
    bool listen(std::function<void(const StartRequest&)> on_request);

private:
    QString name_;
    std::unique_ptr<QLocalServer> server_;
};

// The text selected in any program: the primary selection where the
// platform has one, else the clipboard.
QString selected_text();

// Carries out a start request in `window`: a word or the selection's word
// is searched (a search under way is given up), the window comes to the
// front.
void handle_request(MainWindow& window, const StartRequest& request);

// While the window's "クリップボードを監視" option is on, each single
// Ukrainian word copied in another program is searched, and the window asks
// for attention without taking the focus.
class ClipboardWatcher : public QObject {
public:
    explicit ClipboardWatcher(MainWindow& window);
    // What the clipboard now holds, taken as a copy would be.
    void clipboard_changed();

private:
    MainWindow& window_;
};

}  // namespace tarvel
