#pragma once
// The readers of the cache and settings files take a path: each input is
// written to one scratch file of this process, removed at exit.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tarvel::fuzz {

inline const std::string& scratch_path() {
    static const std::string path = [] {
        std::string pattern = "/tmp/tarvel-fuzz-XXXXXX";
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) std::abort();
        ::close(fd);
        static std::string removed_at_exit;
        removed_at_exit = pattern;
        std::atexit([] { ::unlink(removed_at_exit.c_str()); });
        return pattern;
    }();
    return path;
}

inline const std::string& as_file(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratch_path();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

}  // namespace tarvel::fuzz
