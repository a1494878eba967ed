#pragma once
// Shared pieces of the window tests: a temporary home directory, an
// in-memory credential store and the settings file.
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

#include "common/fake_free_endpoint.h"
#include "common/files.h"
#include "keystore/keystore.h"
#include "ui/window.h"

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
// store that cannot be reached does; `prompt`, when set, runs while a write
// waits, as a password prompt of a locked store does.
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
        if (prompt) prompt();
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

    std::map<std::string, std::string> entries;
    bool refuse = false;
    int writes = 0;
    int removes = 0;
    std::function<void()> prompt;
};

// Window options that keep tests away from the desktop's own keyring.
inline WindowOptions test_options(std::shared_ptr<KeyStore> keys = std::make_shared<MemoryKeyStore>()) {
    WindowOptions options;
    options.screen = QSize(1280, 720);
    options.keys = std::move(keys);
    return options;
}

// An httplib server on a loopback port, on its own thread.
class Loopback {
public:
    Loopback() { server.set_keep_alive_timeout(1); }
    ~Loopback() { stop(); }
    void start() {
        port = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // stop() does nothing to a server that is not yet listening.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    httplib::Server server;
    int port = 0;

private:
    std::thread thread_;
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
// line itself.
class Services {
public:
    Services(std::map<std::string, std::string> pages_by_word, std::map<std::string, std::string> translations = {})
        : pages(std::move(pages_by_word)), ja(std::move(translations)) {
        site.server.Get("/index.php", [this](const httplib::Request& req, httplib::Response& res) {
            gate.pass();
            std::string word = req.get_param_value("swrd");
            ++site_requests;
            auto it = pages.find(word);
            if (it == pages.end()) {
                res.status = 404;
                res.set_content("<html><body>немає</body></html>", "text/html; charset=utf-8");
                return;
            }
            res.set_content(fixture_page(it->second), "text/html; charset=utf-8");
        });
        free.server.Get("/translate_a/single", fake_free_endpoint(free_requests, free_status, ja));
        site.start();
        free.start();
    }
    ~Services() {
        gate.open();
        site.stop();
        free.stop();
    }

    // Settings members that point the window at these servers; the keyed
    // services point at a closed port.
    Conf settings() const {
        Conf conf = Conf::object();
        conf["base_url"] = site.url("/index.php?swrd=");
        conf["google_free_url"] = free.url("/translate_a/single");
        conf["google_api_url"] = "http://127.0.0.1:1/language/translate/v2";
        conf["deepl_free_url"] = "http://127.0.0.1:1/v2/translate";
        conf["deepl_pro_url"] = "http://127.0.0.1:1/v2/translate";
        return conf;
    }

    // Fixed before the servers start: their threads read them.
    const std::map<std::string, std::string> pages;
    const std::map<std::string, std::string> ja;
    Loopback site;
    Loopback free;
    Gate gate;
    std::atomic<int> free_status{200};
    std::atomic<int> site_requests{0};
    std::atomic<int> free_requests{0};
};

}  // namespace tarvel::testing
