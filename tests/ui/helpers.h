#pragma once
// Shared pieces of the window tests: a temporary home directory, an
// in-memory credential store and the settings file.
#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/keystore.h"
#include "ui/window.h"

namespace tarvel::testing {

// HOME points at a fresh directory for the object's lifetime.
class TempHome {
public:
    TempHome() : old_(qgetenv("HOME")) { qputenv("HOME", dir_.path().toUtf8()); }
    ~TempHome() { qputenv("HOME", old_); }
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
};

// A credential store in memory; `refuse` makes every operation fail, as a
// store that cannot be reached does.
class MemoryKeyStore : public KeyStore {
public:
    std::optional<std::string> read(const std::string& account) override {
        if (refuse) return std::nullopt;
        auto it = entries.find(account);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    bool write(const std::string& account, const std::string& text) override {
        if (refuse) return false;
        entries[account] = text;
        return true;
    }
    bool remove(const std::string& account) override {
        if (refuse) return false;
        entries.erase(account);
        return true;
    }

    std::map<std::string, std::string> entries;
    bool refuse = false;
};

// Window options that keep tests away from the desktop's own keyring.
inline WindowOptions test_options(std::shared_ptr<KeyStore> keys = std::make_shared<MemoryKeyStore>()) {
    WindowOptions options;
    options.screen = QSize(1280, 720);
    options.keys = std::move(keys);
    return options;
}

}  // namespace tarvel::testing
