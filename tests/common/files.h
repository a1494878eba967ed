#pragma once
// Files for the tests: whole-file reads and writes, the fixture pages, and a
// scratch directory that goes away with its contents.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tarvel::testing {

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// A saved dictionary page from tests/data/pages.
inline std::string fixture_page(const std::string& name) {
    return read_file(std::string(TARVEL_TEST_DATA) + "/pages/" + name);
}

// A fresh directory under the system's temporary folder, removed with
// everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }
    void write(const std::string& name, const std::string& data) const { write_file(file(name), data); }
    std::string read(const std::string& name) const { return read_file(file(name)); }
    bool exists(const std::string& name) const { return std::filesystem::exists(path / name); }

    std::filesystem::path path;
};

// HOME pointed at a folder of its own for the life of the object (where
// the error log and the settings go).
class ScratchHome {
public:
    ScratchHome() : saved_(std::getenv("HOME") ? std::getenv("HOME") : "") { setenv("HOME", dir.path.c_str(), 1); }
    ~ScratchHome() { setenv("HOME", saved_.c_str(), 1); }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;
    TempDir dir;

private:
    std::string saved_;
};

}  // namespace tarvel::testing
