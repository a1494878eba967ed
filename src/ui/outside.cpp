#include "ui/outside.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "app/selection.h"
#include "text/files.h"
#include "ui/widgets.h"
#include "ui/window.h"

namespace tarvel {

const char* const START_USAGE =
    "usage: tarvel-ja [WORD | --selection]\n"
    "\n"
    "Opens the Ukrainian-Japanese dictionary window. With WORD, searches it; with\n"
    "--selection, searches the first word of the text selected in any program (the\n"
    "primary selection, or the clipboard where there is none). When a window is\n"
    "already open, it comes to the front and searches instead.\n"
    "\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n";

StartArgs parse_start_args(const std::vector<std::string>& args) {
    StartArgs start;
    bool words_only = false;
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
    }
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

// One line a request: "show", "selection" or "word" TAB the word.
QByteArray encode_request(const StartRequest& request) {
    switch (request.kind) {
    case StartRequest::Kind::Show: return "show\n";
    case StartRequest::Kind::Selection: return "selection\n";
    case StartRequest::Kind::Word: {
        QString word = request.word;
        word.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return "word\t" + word.toUtf8() + "\n";
    }
    }
    return "show\n";
}

std::optional<StartRequest> decode_request(QByteArray line) {
    if (line.endsWith('\n')) line.chop(1);
    if (line == "show") return StartRequest{StartRequest::Kind::Show, {}};
    if (line == "selection") return StartRequest{StartRequest::Kind::Selection, {}};
    if (line.startsWith("word\t")) return StartRequest{StartRequest::Kind::Word, QString::fromUtf8(line.mid(5))};
    return std::nullopt;
}

// A request line is short; anything longer is not one of ours.
constexpr qint64 MAX_REQUEST = 4096;

}  // namespace

SingleInstance::SingleInstance(QString name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::hand_over(const StartRequest& request, int timeout_ms) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeout_ms)) return false;
    socket.write(encode_request(request));
    if (!socket.waitForBytesWritten(timeout_ms)) return false;
    // The window answers once it has the request, so that this start ends
    // only when the word is safely handed over.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeout_ms)) return false;
    }
    return socket.readLine() == "ok\n";
}

bool SingleInstance::listen(std::function<void(const StartRequest&)> on_request) {
    // A live window keeps the name. A socket with no one behind it is what
    // a window that was killed leaves: it goes. (A server readable by its
    // user alone is put in place by a rename, which would take the name
    // from a live window too, so the question is asked first.)
    {
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(1000)) return false;
    }
    QLocalServer::removeServer(name_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) return false;
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, on_request = std::move(on_request)] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, on_request] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > MAX_REQUEST) socket->abort();
                    return;
                }
                std::optional<StartRequest> request = decode_request(socket->readLine(MAX_REQUEST));
                if (!request) {
                    socket->abort();
                    return;
                }
                socket->write("ok\n");
                socket->flush();
                socket->disconnectFromServer();
                on_request(*request);
            });
        }
    });
    return true;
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

ClipboardWatcher::ClipboardWatcher(MainWindow& window) : window_(window) {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { clipboard_changed(); });
}

void ClipboardWatcher::clipboard_changed() {
    if (!window_.watching_clipboard()) return;
    std::optional<std::string> word =
        single_word_from_selection(QGuiApplication::clipboard()->text(QClipboard::Clipboard).toStdString());
    if (!word) return;
    window_.search_for(*word);
    QApplication::alert(&window_);
}

}  // namespace tarvel
