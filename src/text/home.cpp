#include "text/home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "text/files.h"

namespace tarvel {

std::string home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::string home_path(const std::string& name) {
    std::string home = home_dir();
    if (home.empty()) return name;
    if (home.back() != '/') home += '/';
    return home + name;
}

std::string data_dir() {
    constexpr const char* kFolder = "tarvel-ja";
#if defined(__APPLE__)
    return home_path("Library/Application Support/") + kFolder;
#else
    // A relative $XDG_DATA_HOME is invalid and to be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        std::string dir = xdg;
        if (dir.back() != '/') dir += '/';
        return dir + kFolder;
    }
    return home_path(".local/share/") + kFolder;
#endif
}

std::string make_data_dir() {
    std::string dir = data_dir();
    make_private_dir(dir);
    return dir;
}

}  // namespace tarvel
