#pragma once
// What the window tests share: a temporary home directory, an in-memory
// credential store, the loopback site and translation endpoint, and the
// window opened on them, with the helpers to drive it. Helpers that wait
// return whether what they waited for came; call them inside QVERIFY, so
// that a wait that fails stops the test.
#include <httplib.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "common/fake_free_endpoint.h"
#include "common/fake_site.h"
#include "common/files.h"
#include "common/servers.h"
#include "common/tiny_dictionary.h"
#include "keystore/keystore.h"
#include "text/phonetics.h"
#include "ui/controls.h"
#include "ui/library_parts.h"
#include "ui/result_pane.h"
#include "ui/search_runner.h"
#include "ui/speaker.h"
#include "ui/status_line.h"
#include "ui/window.h"
#include "ui/worker.h"
#include "ui/zoom.h"

namespace tarvel::testing {

// HOME points at a fresh directory for the object's lifetime, and so does
// XDG_DATA_HOME (its "data" folder): no test touches the user's library.
class TempHome {
public:
    TempHome() : old_(qgetenv("HOME")), old_data_(qEnvironmentVariable("XDG_DATA_HOME").toUtf8()),
                 had_data_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
        qputenv("HOME", dir_.path().toUtf8());
        qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/data")).toUtf8());
    }
    ~TempHome() {
        qputenv("HOME", old_);
        if (had_data_) {
            qputenv("XDG_DATA_HOME", old_data_);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::string path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    std::string settings_path() const { return path(".tarvel_ja.json"); }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    void write_settings(const std::string& text) const { write(".tarvel_ja.json", text); }

    std::optional<std::string> read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string settings() const { return read(".tarvel_ja.json").value_or("<missing>"); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
    QByteArray old_data_;
    bool had_data_;
};

// A credential store in memory; `refuse` makes every operation fail, as a
// store that cannot be reached does; with `hold` set, a change waits for
// release(), as one that asks for a password does.
class MemoryKeyStore : public KeyStore {
public:
    std::optional<std::string> read(const std::string& account) override {
        if (refuse) return std::nullopt;
        auto it = entries.find(account);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    bool write(const std::string& account, const std::string& text) override {
        ++writes;
        if (refuse) return false;
        entries[account] = text;
        return true;
    }
    bool remove(const std::string& account) override {
        ++removes;
        if (refuse) return false;
        entries.erase(account);
        return true;
    }
    void store(const std::string& account, std::optional<std::string> text,
               std::function<void(bool ok)> done) override {
        if (!hold) return KeyStore::store(account, std::move(text), std::move(done));
        held.push_back([this, account, text = std::move(text), done = std::move(done)] {
            KeyStore::store(account, text, done);
        });
    }
    // Answers the changes held back, in order.
    void release() {
        hold = false;
        std::vector<std::function<void()>> answers = std::move(held);
        held.clear();
        for (auto& answer : answers) answer();
    }

    std::map<std::string, std::string> entries;
    bool refuse = false;
    bool hold = false;
    int writes = 0;
    int removes = 0;
    std::vector<std::function<void()>> held;
};

// The synthesizer and the sound device in a test: every phoneme string
// asked for, and how many sounds were played; `present` says whether the
// speech library is there.
class RecordingVoice : public SpeechOutput {
public:
    bool available() override { return present; }
    speech::Sound synthesize(const std::string& mnemonics) override {
        std::lock_guard lock(mutex_);
        said_.push_back(mnemonics);
        return {{0, 1200, -1200, 0}, 22050};
    }
    void play(const speech::Sound&, std::function<void(const std::string&)>) override { ++played; }

    std::vector<std::string> said() {
        std::lock_guard lock(mutex_);
        return said_;
    }
    // Whether `count` sounds have been played within 10 s.
    [[nodiscard]] bool heard(int count) {
        return QTest::qWaitFor([&] { return played >= count; }, 10000);
    }

    bool present = true;
    int played = 0;

private:
    std::mutex mutex_;
    std::vector<std::string> said_;
};

// The phonemes the synthesizer is given for `form`.
inline std::string mnemonics_of(const char* form) { return text::espeak_mnemonics(text::transcribe(form)); }

// Window options that keep tests away from the desktop's own keyring and
// its sound (a voice that is not there: no ▶, nothing heard), and from
// loading a dictionary of word forms they do not ask for.
inline WindowOptions test_options(std::shared_ptr<KeyStore> keys = std::make_shared<MemoryKeyStore>()) {
    WindowOptions options;
    auto silent = std::make_shared<RecordingVoice>();
    silent->present = false;
    options.voice = std::move(silent);
    options.screen = QSize(1280, 720);
    options.keys = std::move(keys);
    options.preload_forms = false;
    return options;
}

// An httplib server on a loopback port, on its own thread; idle connections
// close soon, so that stopping it never waits long.
class Loopback : public test::Running<> {
public:
    Loopback() { server.set_keep_alive_timeout(1); }
};

// Holds requests back while closed.
class Gate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        cv_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = true;
    int waiting_ = 0;
};

// The dictionary site and Google's free translation endpoint on loopback.
// The site serves the pages of tests/data/pages by word (404 for others);
// the endpoint answers each line with its entry in `ja`, or "訳:" and the
// line itself. `gate` holds the site's answers back, `translation_gate`
// the endpoint's.
class Services {
public:
    Services(std::map<std::string, std::string> pages_by_word, std::map<std::string, std::string> translations = {})
        : pages(std::move(pages_by_word)), ja(std::move(translations)), site(pages) {
        site.before_answer([this](const std::string&) { gate.pass(); });
        free.server.Get("/translate_a/single", [this, endpoint = fake_free_endpoint(free_requests, free_status, ja)](
                                                   const httplib::Request& req, httplib::Response& res) {
            translation_gate.pass();
            endpoint(req, res);
        });
        write_tiny_dictionary(dictionary);
        site.start();
        free.start();
    }
    ~Services() {
        gate.open();
        translation_gate.open();
        site.stop();
        free.stop();
    }

    // Settings members that point the window at these servers; the keyed
    // services point at a closed port, and word forms come from a small
    // dictionary (the system's takes seconds to load under the sanitizers);
    // AnkiConnect is a closed port.
    Conf settings() const {
        Conf conf = Conf::object();
        conf["hunspell_dir"] = dictionary.path.string();
        conf["base_url"] = site.base_url();
        conf["google_free_url"] = free.url("/translate_a/single");
        conf["google_api_url"] = "http://127.0.0.1:1/language/translate/v2";
        conf["deepl_free_url"] = "http://127.0.0.1:1/v2/translate";
        conf["deepl_pro_url"] = "http://127.0.0.1:1/v2/translate";
        // No Anki: a test that wants one starts its own.
        conf["anki_connect_url"] = "http://127.0.0.1:1/";
        return conf;
    }

    TempDir dictionary;
    // Fixed before the servers start: their threads read them.
    const std::map<std::string, std::string> pages;
    const std::map<std::string, std::string> ja;
    // Answers counted past `gate`.
    FakeSite site;
    Loopback free;
    Gate gate;
    Gate translation_gate;
    std::atomic<int> free_status{200};
    std::atomic<int> free_requests{0};
};

// The status line's text, the view's text and the word entry.
// A point on `txt`'s viewport over the character `offset` of the first
// `text`; (-1, -1) when the text is not shown.
inline QPoint point_over(QTextEdit* txt, const QString& text, int offset = 1) {
    QTextCursor found = txt->document()->find(text);
    if (found.isNull()) return {-1, -1};
    QTextCursor at(txt->document());
    at.setPosition(found.selectionStart() + offset);
    QRect r = txt->cursorRect(at);
    return {r.left() + 2, r.center().y()};
}

inline QString status_of(MainWindow& w) { return w.findChild<QLabel*>("status")->text(); }
inline QString view_text(MainWindow& w) { return w.findChild<QTextEdit*>("txt")->toPlainText(); }
inline QLineEdit* entry(MainWindow& w) { return w.findChild<QLineEdit*>("entry"); }

// Types `word` into the entry and presses Enter, as a reader does.
inline void search(MainWindow& w, const QString& word) {
    entry(w)->setText(word);
    QTest::keyClick(entry(w), Qt::Key_Return);
}

// Whether the window is idle within `ms`.
[[nodiscard]] inline bool wait_idle(MainWindow& w, int ms = 30000) {
    return QTest::qWaitFor([&] { return !w.pane().busy(); }, ms);
}

// Searches `word` as a reader does; whether the search ended within `ms`.
[[nodiscard]] inline bool search_and_wait(MainWindow& w, const QString& word, int ms = 30000) {
    search(w, word);
    return wait_idle(w, ms);
}

// Whether every worker thread has ended within `ms`.
[[nodiscard]] inline bool workers_end(int ms = 30000) {
    return QTest::qWaitFor([] { return !workers_running(); }, ms);
}

// A window test's home and services: the window opens on the settings that
// point at the services, with `extra` members, as a reader starts it.
class WindowFixture {
public:
    std::unique_ptr<TempHome> home;
    std::unique_ptr<Services> services;

    // A fresh home, and services with these pages by word (and translations).
    void open_home(std::map<std::string, std::string> pages_by_word,
                   std::map<std::string, std::string> translations = {}) {
        home = std::make_unique<TempHome>();
        services = std::make_unique<Services>(std::move(pages_by_word), std::move(translations));
    }

    // The services and the home go; whether every worker thread has ended then.
    [[nodiscard]] bool close_home() {
        services.reset();
        home.reset();
        return workers_end();
    }

    std::unique_ptr<MainWindow> open_window(const Conf& extra = Conf::object(),
                                            WindowOptions options = test_options()) {
        Conf conf = services ? services->settings() : Conf::object();
        for (const auto& [k, v] : extra.items()) conf[k] = v;
        home->write_settings(dump_one_line(conf));
        auto w = std::make_unique<MainWindow>(std::move(options));
        w->show();
        return w;
    }
};

// A dark palette like a desktop's dark theme, for pictures of the window in it.
inline QPalette dark_palette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor("#2d2d2d"));
    dark.setColor(QPalette::WindowText, QColor("#e8e8e8"));
    dark.setColor(QPalette::Base, QColor("#1e1e1e"));
    dark.setColor(QPalette::AlternateBase, QColor("#2d2d2d"));
    dark.setColor(QPalette::Text, QColor("#e8e8e8"));
    dark.setColor(QPalette::Button, QColor("#3a3a3a"));
    dark.setColor(QPalette::ButtonText, QColor("#e8e8e8"));
    dark.setColor(QPalette::Highlight, QColor("#3d6ea8"));
    dark.setColor(QPalette::HighlightedText, QColor("#ffffff"));
    dark.setColor(QPalette::PlaceholderText, QColor("#a0a0a0"));
    return dark;
}

}  // namespace tarvel::testing
