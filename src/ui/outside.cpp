#include "ui/outside.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLocalServer>
#include <QLocalSocket>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include "app/error_log.h"
#include "app/selection.h"
#include "text/files.h"
#include "ui/widgets.h"
#include "ui/window.h"

namespace tarvel {

const char* const START_USAGE =
    "usage: tarvel-ja [--popup] [WORD | --selection]\n"
    "\n"
    "Opens the Ukrainian-Japanese dictionary window. With WORD, searches it; with\n"
    "--selection, searches the first word of the text selected in any program (the\n"
    "primary selection, or the clipboard where there is none). When the program is\n"
    "already running, its window comes to the front and searches instead.\n"
    "\n"
    "  --popup     look WORD or the selection up in a small popup at the pointer\n"
    "              instead of the window (Escape closes it)\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n";

StartArgs parse_start_args(const std::vector<std::string>& args) {
    StartArgs start;
    bool words_only = false;
    bool popup = false;
    int asked = 0;
    for (const std::string& arg : args) {
        if (!words_only && arg == "--") {
            words_only = true;
        } else if (!words_only && (arg == "--help" || arg == "-h")) {
            start.action = StartArgs::Action::Help;
            return start;
        } else if (!words_only && arg == "--version") {
            start.action = StartArgs::Action::Version;
            return start;
        } else if (!words_only && arg == "--selection") {
            start.request = {StartRequest::Kind::Selection, {}};
            ++asked;
        } else if (!words_only && arg == "--popup") {
            popup = true;
        } else if (!words_only && arg.starts_with("-")) {
            start.action = StartArgs::Action::Usage;
            start.error = "unknown option " + arg;
            return start;
        } else {
            start.request = {StartRequest::Kind::Word, QString::fromStdString(arg).trimmed()};
            ++asked;
        }
    }
    if (asked > 1) {
        start.action = StartArgs::Action::Usage;
        start.error = "give one word or --selection (quote a phrase)";
    } else if (popup && asked == 0) {
        start.action = StartArgs::Action::Usage;
        start.error = "--popup needs a word or --selection";
    }
    if (popup) start.request.where = StartRequest::Where::Popup;
    return start;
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

namespace {

// One line a request: "show", "selection" or "word" TAB the word, with
// "popup-" before the last two for the popup.
QByteArray encode_request(const StartRequest& request) {
    const QByteArray popup = request.where == StartRequest::Where::Popup ? "popup-" : "";
    switch (request.kind) {
    case StartRequest::Kind::Show: return "show\n";
    case StartRequest::Kind::Selection: return popup + "selection\n";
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

Decoded decode_request(QByteArray line) {
    if (line.endsWith('\n')) line.chop(1);
    StartRequest request;
    if (line.startsWith("popup-")) {
        request.where = StartRequest::Where::Popup;
        line.remove(0, 6);
    } else if (line == "show") {
        return {request, {}};
    }
    if (line == "selection") {
        request.kind = StartRequest::Kind::Selection;
        return {request, {}};
    }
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

}  // namespace

SingleInstance::SingleInstance(QString name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Answer SingleInstance::send(const StartRequest& request, int timeout_ms) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeout_ms)) return Answer::NoAnswer;
    socket.write(encode_request(request));
    if (!socket.waitForBytesWritten(timeout_ms)) return Answer::NoAnswer;
    // The program answers once it has the request, so that this start ends
    // only when the word is safely handed over.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeout_ms)) return Answer::NoAnswer;
    }
    const QByteArray answer = socket.readLine();
    if (answer == "ok\n") return Answer::Taken;
    if (answer == "refused\n") return Answer::Refused;
    return Answer::NoAnswer;
}

bool SingleInstance::listen(std::function<void(const StartRequest&)> on_request) {
    on_request_ = std::move(on_request);
    if (start_server() != Listening::Yes) return false;
    // A server stops for good when the process runs out of files (and
    // removes its socket); a socket may be removed by anyone. Either way
    // the program goes on listening.
    watch_ = std::make_unique<QTimer>();
    QObject::connect(watch_.get(), &QTimer::timeout, watch_.get(), [this] { keep_listening(); });
    watch_->start(1000);
    return true;
}

SingleInstance::Listening SingleInstance::start_server() {
    // A live program keeps the name. A socket with no one behind it is what
    // a program that was killed leaves: it goes. (A server readable by its
    // user alone is put in place by a rename, which would take the name
    // from a live program too, so the question is asked first.)
    {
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
        socket->setReadBufferSize(MAX_HAND_OVER_MESSAGE);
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
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() >= MAX_HAND_OVER_MESSAGE) {
                    log_dropped("longer than 4 KiB", socket->bytesAvailable());
                    drop(socket);
                }
                return;
            }
            const QByteArray line = socket->readLine(MAX_HAND_OVER_MESSAGE + 1);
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
    case StartRequest::Kind::Show: break;
    case StartRequest::Kind::Word: window.search_for(request.word.toStdString()); break;
    case StartRequest::Kind::Selection: {
        std::optional<std::string> word = word_from_selection(selected_text().toStdString());
        if (word) {
            window.search_for(*word);
        } else {
            window.set_status(QString::fromUtf8(NO_WORD_IN_SELECTION_STATUS.data(),
                                                static_cast<qsizetype>(NO_WORD_IN_SELECTION_STATUS.size())));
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
                              [&window](const QString& text) { window.set_status(text); }}) {}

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
