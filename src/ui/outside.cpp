#include "ui/outside.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "app/error_log.h"
#include "app/reader.h"
#include "app/selection.h"
#include "text/files.h"
#include "text/home.h"
#include "ui/reader_tab.h"
#include "ui/result_pane.h"
#include "ui/status_line.h"
#include "ui/widgets.h"
#include "ui/window.h"

namespace tarvel {

const char* const START_USAGE =
    "usage: tarvel-ja [--popup] [WORD | --selection]\n"
    "       tarvel-ja --ocr | --ocr-save FILE.png\n"
    "       tarvel-ja --read FILE | --read --selection\n"
    "\n"
    "Opens the Ukrainian-Japanese dictionary window. With WORD, searches it; with\n"
    "--selection, searches the first word of the text selected in any program (the\n"
    "primary selection, or the clipboard where there is none). When the program is\n"
    "already running, its window comes to the front and searches instead.\n"
    "\n"
    "  --popup     look WORD or the selection up in a small popup at the pointer\n"
    "              instead of the window (Escape closes it)\n"
    "  --ocr       read the text of a screen area: drag a rectangle over the dimmed\n"
    "              screen (a click takes 600x120 around it; Escape cancels). One word\n"
    "              opens in the popup, more in the reader\n"
    "  --ocr-save FILE.png\n"
    "              as --ocr, and the area is saved to FILE.png (for a bug report)\n"
    "  --read FILE opens the text of FILE (\"-\" for standard input) in the\n"
    "              reader (文章); with --selection, the selected text\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n";

namespace {

// Where --ocr-save may write: a PNG file, by its name; no line breaks or
// other control characters, which the request line could not carry.
bool saved_picture_path(const QString& path) {
    const bool plain =
        std::none_of(path.begin(), path.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    return plain && path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) && path.size() > 4;
}
bool saved_picture_path(const std::string& path) { return saved_picture_path(QString::fromStdString(path)); }

// What the arguments asked for so far.
struct ArgState {
    StartArgs start;
    bool words_only = false;
    bool popup = false;
    int asked = 0;
    bool screen = false;
    // --read's file, empty when --selection follows it.
    std::optional<std::string> read;
};

// Takes `args[i]` (and the file after --ocr-save); false once the answer is decided.
bool take_arg(ArgState& a, const std::vector<std::string>& args, std::size_t& i) {
    const std::string& arg = args[i];
    if (!a.words_only && arg.starts_with("-")) {
        if (arg == "--") {
            a.words_only = true;
        } else if (arg == "--help" || arg == "-h") {
            a.start.action = StartArgs::Action::Help;
            return false;
        } else if (arg == "--version") {
            a.start.action = StartArgs::Action::Version;
            return false;
        } else if (arg == "--selection") {
            a.start.request = {StartRequest::Kind::Selection, {}};
            ++a.asked;
        } else if (arg == "--popup") {
            a.popup = true;
        } else if (arg == "--read") {
            const bool file_follows = i + 1 < args.size() && args[i + 1] != "--selection";
            a.read = file_follows ? args[++i] : std::string();
        } else if (arg == "--ocr" || (arg == "--ocr-save" && i + 1 < args.size() && saved_picture_path(args[i + 1]))) {
            a.start.request = {StartRequest::Kind::Screen, {}};
            // The running program that takes the request has a folder of its own.
            if (arg == "--ocr-save") {
                a.start.request.save_path = QFileInfo(QString::fromStdString(args[++i])).absoluteFilePath();
            }
            a.screen = true;
            ++a.asked;
        } else {
            a.start.action = StartArgs::Action::Usage;
            a.start.error =
                arg == "--ocr-save" ? "--ocr-save needs a file name ending in .png" : "unknown option " + arg;
            return false;
        }
        return true;
    }
    a.start.request = {StartRequest::Kind::Word, QString::fromStdString(arg).trimmed()};
    ++a.asked;
    return true;
}

// The request the options ask for, or why they make none.
std::optional<std::string> settle_request(ArgState& a) {
    StartArgs& start = a.start;
    if (a.read && (a.popup || a.screen)) return "--read opens the window's reader alone";
    if (a.read && start.request.kind == StartRequest::Kind::Selection) {
        start.request = {StartRequest::Kind::ReadSelection, {}};
        return a.asked > 1 ? std::optional<std::string>("give --read one file or --selection") : std::nullopt;
    }
    if (a.read && a.read->empty()) return "--read needs a file (\"-\" for standard input) or --selection";
    if (a.read) {
        if (a.asked > 0) return "give --read one file or --selection";
        start.request = {StartRequest::Kind::Read, QString::fromStdString(*a.read)};
        return std::nullopt;
    }
    if (a.asked > 1) return a.screen ? "--ocr takes no word" : "give one word or --selection (quote a phrase)";
    if (a.popup && a.asked == 0) return "--popup needs a word or --selection";
    return std::nullopt;
}

}  // namespace

StartArgs parse_start_args(const std::vector<std::string>& args) {
    ArgState a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!take_arg(a, args, i)) return a.start;
    }
    StartArgs& start = a.start;
    if (std::optional<std::string> error = settle_request(a)) {
        start.action = StartArgs::Action::Usage;
        start.error = *error;
    }
    // A screen area's word opens in the popup, as for --popup.
    if (a.popup || a.screen) start.request.where = StartRequest::Where::Popup;
    return start;
}

std::optional<std::string> load_read_text(StartRequest& request) {
    if (request.kind != StartRequest::Kind::Read) return std::nullopt;
    QFile file;
    const bool opened = request.word == QStringLiteral("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(request.word), file.open(QIODevice::ReadOnly));
    if (!opened) return "cannot read " + request.word.toStdString() + ": " + file.errorString().toStdString();
    // One byte past the limit tells a text too large from one that fits.
    request.text = file.read(static_cast<qint64>(MAX_TEXT_BYTES) + 1);
    if (file.error() != QFileDevice::NoError) {
        return "cannot read " + request.word.toStdString() + ": " + file.errorString().toStdString();
    }
    if (request.text.size() > static_cast<qsizetype>(MAX_TEXT_BYTES)) {
        const qint64 size = file.isSequential() ? request.text.size() : file.size();
        return too_large_note(static_cast<std::size_t>(size));
    }
    return std::nullopt;
}

QString instance_name() {
#ifdef Q_OS_UNIX
    // A socket in the shared temporary folder could be put there first by
    // another user, who would then receive the words and keep the window
    // from starting: the user's own runtime folder (0700) holds it instead.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) return runtime + QStringLiteral("/tarvel-ja.socket");
#endif
    return QStringLiteral("tarvel-ja-") + QString::fromStdString(user_id());
}

QString claim_path(const QString& name) {
    const QFileInfo socket(name);
    // Never the shared temporary folder, where a bare name's socket is: a
    // lock put there first by another user would keep the program from
    // starting.
    const QString folder = socket.isAbsolute() ? socket.absolutePath() : QString::fromStdString(make_data_dir());
    QString base = socket.fileName();
    if (base.endsWith(QStringLiteral(".socket"))) base.chop(7);
    return folder + QLatin1Char('/') + base + QStringLiteral(".lock");
}

namespace {

// One line a request: "show", "selection", "word" TAB the word, or "screen"
// (TAB the file the area is saved to), with "popup-" before all but the first
// for the popup.
QByteArray encode_request(const StartRequest& request) {
    const QByteArray popup = request.where == StartRequest::Where::Popup ? "popup-" : "";
    switch (request.kind) {
    case StartRequest::Kind::Show: return "show\n";
    case StartRequest::Kind::ReadSelection: return "read-selection\n";
    case StartRequest::Kind::Read: return "read\t" + request.text.toBase64() + "\n";
    case StartRequest::Kind::Selection: return popup + "selection\n";
    case StartRequest::Kind::Screen:
        if (request.save_path.isEmpty()) return popup + "screen\n";
        return popup + "screen\t" + request.save_path.toUtf8() + "\n";
    case StartRequest::Kind::Word: {
        QString word = request.word;
        word.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return popup + "word\t" + word.toUtf8() + "\n";
    }
    }
    return "show\n";
}

// A request line read, or why it was dropped.
struct Decoded {
    std::optional<StartRequest> request;
    std::string dropped;
};

// A picture is saved only where the start asked: an absolute path of a PNG file.
Decoded decode_screen(StartRequest request, const QByteArray& path) {
    request.kind = StartRequest::Kind::Screen;
    if (path.isEmpty()) return {request, {}};
    const QString file = QString::fromUtf8(path);
    if (!saved_picture_path(file) || !QFileInfo(file).isAbsolute()) {
        return {std::nullopt, "not an absolute path of a PNG file"};
    }
    request.save_path = file;
    return {request, {}};
}

Decoded decode_request(QByteArray line) {
    if (line.endsWith('\n')) line.chop(1);
    StartRequest request;
    if (line.startsWith("popup-")) {
        request.where = StartRequest::Where::Popup;
        line.remove(0, 6);
    } else if (line == "show") {
        return {request, {}};
    } else if (line == "read-selection") {
        request.kind = StartRequest::Kind::ReadSelection;
        return {request, {}};
    } else if (line.startsWith("read\t")) {
        // The reader says itself what it makes of the text.
        request.kind = StartRequest::Kind::Read;
        request.text = QByteArray::fromBase64(line.mid(5));
        return {request, {}};
    }
    if (line == "selection") {
        request.kind = StartRequest::Kind::Selection;
        return {request, {}};
    }
    if (line == "screen" || line.startsWith("screen\t")) return decode_screen(request, line.mid(7));
    if (!line.startsWith("word\t")) return {std::nullopt, "not a request"};
    // A word is taken only as the selection would be: one Ukrainian word.
    const QByteArray bytes = line.mid(5);
    HandedWord word = handed_word(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (word.fault != HandedTextFault::None) return {std::nullopt, std::string(fault_text(word.fault))};
    request.kind = StartRequest::Kind::Word;
    request.word = QString::fromStdString(word.word);
    return {request, {}};
}

void log_dropped(std::string_view why, qint64 bytes) {
    append_log_line("a request from another start was dropped: " + std::string(why) + " (" +
                    std::to_string(bytes) + " bytes)");
}

// The connection goes at once, and its object once control is back in the
// event loop.
void drop(QLocalSocket* socket) {
    socket->abort();
    socket->deleteLater();
}

// How a request fared with the socket.
enum class Exchange {
    Taken,
    Refused,
    // None listens there, or its queue stayed full until `connect_by`.
    NotListening,
    // Connected, but no answer came by `answer_by` or the connection went.
    Silent,
};

int ms_left(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max()));
}

Exchange exchange(const QString& name, const StartRequest& request, const QDeadlineTimer& connect_by,
                  const QDeadlineTimer& answer_by) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(ms_left(connect_by))) return Exchange::NotListening;
    socket.write(encode_request(request));
    if (!socket.waitForBytesWritten(ms_left(answer_by))) return Exchange::Silent;
    // The program answers once it has the request, so that this start ends
    // only when the word is safely handed over.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(ms_left(answer_by))) return Exchange::Silent;
    }
    const QByteArray answer = socket.readLine();
    if (answer == "ok\n") return Exchange::Taken;
    if (answer == "refused\n") return Exchange::Refused;
    return Exchange::Silent;
}

// The names' locks this process holds, and which SingleInstance of it holds
// each (none for a start that won it and is not listening yet).
struct HeldClaim {
    std::unique_ptr<QLockFile> lock;
    const SingleInstance* listener = nullptr;
};

std::mutex claims_mutex;

std::map<QString, HeldClaim>& held_claims() {
    static std::map<QString, HeldClaim> claims;
    return claims;
}

// How long a start waits before it asks again, while another start holds
// the lock and is not listening yet.
constexpr std::chrono::milliseconds ARRIVAL_PAUSE{50};
// The longest one attempt to connect waits while the queue is full, so that
// a lock let go meanwhile is seen.
constexpr std::chrono::milliseconds CONNECT_TRY{500};

}  // namespace

SingleInstance::SingleInstance(QString name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
    // The socket goes before the lock, so that a start that finds the lock
    // free finds no server of this one's either.
    watch_.reset();
    server_.reset();
    if (claimed_) {
        std::lock_guard<std::mutex> guard(claims_mutex);
        held_claims().erase(name_);
    }
}

SingleInstance::Answer SingleInstance::send(const StartRequest& request, int timeout_ms) {
    switch (exchange(name_, request, QDeadlineTimer(timeout_ms), QDeadlineTimer(timeout_ms))) {
    case Exchange::Taken: return Answer::Taken;
    case Exchange::Refused: return Answer::Refused;
    case Exchange::NotListening:
    case Exchange::Silent: break;
    }
    return Answer::NoAnswer;
}

SingleInstance::Claim SingleInstance::take_claim(const SingleInstance* listener) {
    std::lock_guard<std::mutex> guard(claims_mutex);
    auto [held, added] = held_claims().try_emplace(name_);
    if (!added) {
        if (listener == nullptr) return Claim::Won;
        if (held->second.listener != nullptr && held->second.listener != listener) return Claim::Held;
        held->second.listener = listener;
        return Claim::Won;
    }
    try {
        auto lock = std::make_unique<QLockFile>(claim_path(name_));
        // Held for the program's life: never taken as stale for its age,
        // only when the process that took it is gone.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            held->second = {std::move(lock), listener};
            return Claim::Won;
        }
        const QLockFile::LockError error = lock->error();
        held_claims().erase(held);
        if (error == QLockFile::LockFailedError) return Claim::Held;
        append_log_line("the lock for one program could not be taken (" + claim_path(name_).toStdString() +
                        (error == QLockFile::PermissionError ? ": permission denied" : ": failed") +
                        "); the socket alone decides");
    } catch (const FileError& e) {
        held_claims().erase(held);
        append_log_line(std::string("the lock for one program could not be taken (") + e.what() +
                        "); the socket alone decides");
    }
    return Claim::Unavailable;
}

SingleInstance::Arrival SingleInstance::arrive(const StartRequest& request, std::chrono::milliseconds patience) {
    const QDeadlineTimer deadline(patience);
    for (;;) {
        const QDeadlineTimer connect_by(std::min<qint64>(deadline.remainingTime(), CONNECT_TRY.count()));
        switch (exchange(name_, request, connect_by, deadline)) {
        case Exchange::Taken: return Arrival::Taken;
        case Exchange::Refused: return Arrival::Refused;
        // No answer in time (then the wait is over), or the connection went
        // unanswered: its program is gone, and the lock is free.
        case Exchange::Silent:
        case Exchange::NotListening: break;
        }
        // None listens: the start that takes the lock is the program, and
        // every other waits for it to listen.
        if (take_claim(nullptr) != Claim::Held) return Arrival::First;
        if (deadline.hasExpired()) return Arrival::NoAnswer;
        std::this_thread::sleep_for(ARRIVAL_PAUSE);
    }
}

bool SingleInstance::listen(std::function<void(const StartRequest&)> on_request) {
    on_request_ = std::move(on_request);
    switch (take_claim(this)) {
    case Claim::Won: claimed_ = true; break;
    case Claim::Held: return false;
    case Claim::Unavailable: break;
    }
    switch (start_server()) {
    case Listening::Yes: break;
    case Listening::HeldByAnother: return false;
    case Listening::Failed:
        append_log_line("the socket for later starts failed (" + failure_ + "); tried again every second");
        break;
    }
    // Listening may fail; a server stops for good when the process runs out
    // of files (and removes its socket); a socket may be removed by anyone.
    // Either way the program goes on listening.
    watch_ = std::make_unique<QTimer>();
    QObject::connect(watch_.get(), &QTimer::timeout, watch_.get(), [this] { keep_listening(); });
    watch_->start(1000);
    return true;
}

SingleInstance::Listening SingleInstance::start_server() {
    // Without the lock, a live program keeps the name. A socket with no one
    // behind it is what a program that was killed leaves: it goes. (A server
    // readable by its user alone is put in place by a rename, which would
    // take the name from a live program too, so the question is asked first.)
    if (!claimed_) {
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(1000)) return Listening::HeldByAnother;
    }
    QLocalServer::removeServer(name_);
    // The connections of a server that stopped went with it.
    open_ = 0;
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Beyond the connections served, a few wait accepted; the rest wait in
    // the system's queue.
    server_->setMaxPendingConnections(MAX_HAND_OVER_CONNECTIONS);
    if (!server_->listen(name_)) {
        // The first cause is the one told.
        if (failure_.empty()) failure_ = "listening failed: " + server_->errorString().toStdString();
        server_.reset();
        return Listening::Failed;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { take_connections(); });
    return Listening::Yes;
}

void SingleInstance::keep_listening() {
    if (server_) {
        if (!server_->isListening()) {
            failure_ = "the server stopped: " + server_->errorString().toStdString();
#ifdef Q_OS_UNIX
        } else if (!QFileInfo::exists(server_->fullServerName())) {
            failure_ = "its socket was removed";
#endif
        } else {
            return;
        }
        server_.reset();
    }
    // Tried again every second while it fails (say, while files are short).
    switch (start_server()) {
    case Listening::Yes:
        append_log_line("the socket for later starts failed (" + failure_ + "); listening again");
        failure_.clear();
        break;
    case Listening::HeldByAnother:
        append_log_line("the socket for later starts failed (" + failure_ + "); another start holds it now");
        watch_->stop();
        break;
    case Listening::Failed: break;
    }
}

void SingleInstance::take_connections() {
    QLocalServer* server = server_.get();
    while (server != nullptr && open_ < MAX_HAND_OVER_CONNECTIONS && server->hasPendingConnections()) {
        QLocalSocket* socket = server->nextPendingConnection();
        if (socket == nullptr) break;
        ++open_;
        socket->setReadBufferSize(MAX_READ_HAND_OVER_MESSAGE);
        // Gone one way or another: the next waiting connection is served.
        QObject::connect(socket, &QObject::destroyed, server, [this, server] {
            --open_;
            QTimer::singleShot(0, server, [this] { take_connections(); });
        });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A request comes at once: a connection silent for long is not one.
        QTimer::singleShot(HAND_OVER_IDLE_MS, socket, [socket] { drop(socket); });
        auto read = [this, socket] {
            if (socket->state() != QLocalSocket::ConnectedState) return;
            // A text for the reader may be long; any other request is short.
            const qint64 limit = socket->peek(5) == "read\t" ? MAX_READ_HAND_OVER_MESSAGE : MAX_HAND_OVER_MESSAGE;
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() >= limit) {
                    log_dropped(
                        limit == MAX_HAND_OVER_MESSAGE ? "longer than 4 KiB" : "a text longer than the reader takes",
                        socket->bytesAvailable());
                    drop(socket);
                }
                return;
            }
            const QByteArray line = socket->readLine(limit + 1);
            Decoded decoded = decode_request(line);
            if (!decoded.request) {
                log_dropped(decoded.dropped, line.size());
                socket->write("refused\n");
                socket->flush();
                socket->disconnectFromServer();
                return;
            }
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            on_request_(*decoded.request);
        };
        QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
        // A connection that waited its turn may have said all it had to
        // say while it waited.
        if (socket->bytesAvailable() > 0) QTimer::singleShot(0, socket, read);
    }
}

QString selected_text() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
        QString text = clipboard->text(QClipboard::Selection);
        if (!text.isEmpty()) return text;
    }
    return clipboard->text(QClipboard::Clipboard);
}

namespace {

void bring_to_front(MainWindow& window) {
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

void handle_request(MainWindow& window, const StartRequest& request) {
    bring_to_front(window);
    switch (request.kind) {
    case StartRequest::Kind::Show:
    // The program reads the screen itself: the window has only come forward.
    case StartRequest::Kind::Screen: break;
    case StartRequest::Kind::Word: window.search_for(request.word.toStdString()); break;
    case StartRequest::Kind::Read:
        window.show_reader();
        window.reader().open_bytes(request.text);
        break;
    case StartRequest::Kind::ReadSelection:
        window.show_reader();
        window.reader().open_text(selected_text());
        break;
    case StartRequest::Kind::Selection: {
        std::optional<std::string> word = word_from_selection(selected_text().toStdString());
        if (word) {
            window.search_for(*word);
        } else {
            window.pane().status_line().set_text(QString::fromUtf8(
                NO_WORD_IN_SELECTION_STATUS.data(), static_cast<qsizetype>(NO_WORD_IN_SELECTION_STATUS.size())));
        }
        break;
    }
    }
}

ClipboardWatcher::ClipboardWatcher(Target target, std::chrono::milliseconds still)
    : target_(std::move(target)), still_(new QTimer(this)) {
    still_->setSingleShot(true);
    still_->setInterval(still);
    connect(still_, &QTimer::timeout, this, [this] { settled(); });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { clipboard_changed(); });
}

ClipboardWatcher::ClipboardWatcher(MainWindow& window)
    : ClipboardWatcher(Target{[&window] { return window.watching_clipboard(); },
                              [&window](const std::string& word) {
                                  window.search_for(word);
                                  QApplication::alert(&window);
                              },
                              [&window](const QString& text) { window.pane().status_line().set_text(text); }}) {}

void ClipboardWatcher::clipboard_changed() {
    if (!target_.watching()) return;
    // Read now: by the time the clipboard is still, another program may
    // hold it, and this copy would be lost.
    latest_ = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    still_->start();
}

void ClipboardWatcher::settled() {
    if (!target_.watching()) return;
    std::optional<std::string> word = single_word_from_selection(latest_.toStdString());
    if (!word) return;
    switch (pacing_.consider(*word, ClipboardPacing::Clock::now())) {
    case ClipboardPacing::Verdict::LookUp: target_.look_up(*word); break;
    case ClipboardPacing::Verdict::Pause:
        if (target_.notice) {
            target_.notice(QString::fromUtf8(CLIPBOARD_PAUSED_STATUS.data(),
                                             static_cast<qsizetype>(CLIPBOARD_PAUSED_STATUS.size())));
        }
        break;
    case ClipboardPacing::Verdict::Repeat:
    case ClipboardPacing::Verdict::Paused: break;
    }
}

}  // namespace tarvel
