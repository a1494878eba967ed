#pragma once
// Look-ups that come from outside the window: a word or the selection
// handed over by a later start of the program, and words copied anywhere
// while the clipboard is watched. One window per user: a later start hands
// its request to the running window over a local socket and ends.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/clipboard_pacing.h"

class QLocalServer;
class QTimer;

namespace tarvel {

class MainWindow;

// What a start of the program asks of the window.
struct StartRequest {
    // Screen: a screen area chosen on the screen and read; Read: a whole
    // text for the reader; ReadSelection: the selected text for it.
    enum class Kind { Show, Word, Selection, Screen, Read, ReadSelection };
    // Where a word is looked up: in the window, or in the popup at the pointer.
    enum class Where { Window, Popup };
    Kind kind = Kind::Show;
    QString word;  // for Kind::Word; for Kind::Read, the file to read ("-" for standard input)
    Where where = Where::Window;
    // For Kind::Screen: an absolute path the area is also saved to as PNG, or empty.
    QString save_path = {};
    QByteArray text{};  // for Kind::Read, once load_read_text has read it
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
// Reads the file (or standard input) of a Kind::Read request into its
// text; why not, when it cannot be read or is larger than the reader takes.
std::optional<std::string> load_read_text(StartRequest& request);

// The local socket: in the user's own runtime folder where there is one,
// else named by the program and the user.
QString instance_name();

// The lock file whose holder is the one program under the socket `name`:
// beside the socket when it is a path (in the user's runtime folder), else
// in the program's data folder (made 0700). FileError when that folder
// cannot be made.
QString claim_path(const QString& name);

// How much the listening side takes: connections served at once (more
// wait their turn), how long one may stay without its request, the longest
// request line.
inline constexpr int MAX_HAND_OVER_CONNECTIONS = 16;
inline constexpr int HAND_OVER_IDLE_MS = 2000;
inline constexpr qint64 MAX_HAND_OVER_MESSAGE = 4096;
// A whole text for the reader, as its request line carries it (base64 of
// at most MAX_TEXT_BYTES): the one kind of request allowed that long.
inline constexpr qint64 MAX_READ_HAND_OVER_MESSAGE = (std::int64_t{1} << 20) / 3 * 4 + 64 * 1024;
// How long a start waits for the running program, or for one starting at
// the same moment, to take its request.
inline constexpr std::chrono::milliseconds HAND_OVER_PATIENCE{20000};

// One running program per name. Of starts at the same moment, the one that
// takes the lock at claim_path() is the program; the others hand their
// requests to it once it listens. The lock is the process's: won by a start,
// it is kept for the SingleInstance of this process that listens under the
// name, and let go when that one ends (or the process does).
class SingleInstance {
public:
    explicit SingleInstance(QString name = instance_name());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // What the program listening under the name made of a request.
    enum class Answer { Taken, Refused, NoAnswer };
    // Hands `request` to the program listening under the name: Taken once
    // it has it, Refused when it turned the word away (not one Ukrainian
    // word), NoAnswer at once when none listens.
    Answer send(const StartRequest& request, int timeout_ms = 3000);
    // Whether a listening program answered at all.
    bool hand_over(const StartRequest& request, int timeout_ms = 3000) {
        return send(request, timeout_ms) != Answer::NoAnswer;
    }
    // What became of a start: it is the program (it holds the name's lock
    // and goes on to listen), or the program listening took its request or
    // turned it away, or none answered within `patience` although one holds
    // the lock (it is busy, stopped, or still starting).
    enum class Arrival { First, Taken, Refused, NoAnswer };
    // Hands `request` to the program listening under the name, or takes the
    // lock when none is there; tried again while another holds the lock
    // without answering, until `patience` is over.
    Arrival arrive(const StartRequest& request, std::chrono::milliseconds patience = HAND_OVER_PATIENCE);
    // Takes the requests of later starts, each passed to `on_request` on
    // this thread, once it has the name's lock: false when another program
    // (or another SingleInstance of this process) holds it. A socket left
    // behind by a program that is gone is removed. Should listening fail,
    // or the server stop (it does for good when the process runs out of
    // files) or its socket go, it listens again within a second.
    // Where no lock can be made at all (the folder for it cannot be
    // written), the socket alone decides, as a live program keeps its name.
    // Requests that are not ours, or name anything but one Ukrainian word,
    // are dropped with a line in the error log.
    bool listen(std::function<void(const StartRequest&)> on_request);
    // Listens again when the server has stopped or its socket has gone.
    void keep_listening();
    // The connections being served now.
    int open_connections() const { return open_; }

private:
    enum class Listening { Yes, HeldByAnother, Failed };
    Listening start_server();
    void take_connections();
    enum class Claim { Won, Held, Unavailable };
    // Takes the name's lock for this process; `listener` is the one that
    // then holds it, or null for a start that won it before listening.
    Claim take_claim(const SingleInstance* listener);

    QString name_;
    // Whether this one holds the name's lock.
    bool claimed_ = false;
    std::unique_ptr<QLocalServer> server_;
    std::unique_ptr<QTimer> watch_;
    std::function<void(const StartRequest&)> on_request_;
    int open_ = 0;
    // Why the server had to be made anew.
    std::string failure_;
};

// The text selected in any program: the primary selection where the
// platform has one, else the clipboard.
QString selected_text();

// Carries out a start request in `window`: a word or the selection's word
// is searched (a search under way is given up), or a text or the selection
// opens in the reader; the window comes to the front.
void handle_request(MainWindow& window, const StartRequest& request);

// While clipboard watching is on, each single Ukrainian word copied in
// another program is looked up. The clipboard is read the moment it
// changes; a copy is looked up once the clipboard has stayed unchanged for
// `still`, so that of copies in quick succession only the latest counts
// (its look-up stops a search still in flight for an earlier one), and
// ClipboardPacing decides which words are looked up at all.
class ClipboardWatcher : public QObject {
public:
    struct Target {
        // Whether watching is on.
        std::function<bool()> watching;
        std::function<void(const std::string& word)> look_up;
        // Says that watching pauses for the minute.
        std::function<void(const QString& text)> notice;
    };
    explicit ClipboardWatcher(Target target, std::chrono::milliseconds still = CLIPBOARD_STILL);
    // Watching as the window's "クリップボードを監視" option says, each word
    // searched in the window, which asks for attention without taking the
    // focus.
    explicit ClipboardWatcher(MainWindow& window);
    // What the clipboard now holds, taken as a copy would be.
    void clipboard_changed();

private:
    void settled();

    Target target_;
    QTimer* still_ = nullptr;
    QString latest_;
    ClipboardPacing pacing_;
};

}  // namespace tarvel
