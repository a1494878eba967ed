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

namespace {

constexpr const char* kFolder = "tarvel-ja";

// The program's folder inside the base directory that `variable` names, or
// inside `fallback` in the home directory when it names none. A relative
// base is invalid and to be ignored.
std::string xdg_folder(const char* variable, const char* fallback) {
    if (const char* xdg = std::getenv(variable); xdg && *xdg == '/') {
        std::string dir = xdg;
        if (dir.back() != '/') dir += '/';
        return dir + kFolder;
    }
    return home_path(fallback) + kFolder;
}

}  // namespace

std::string data_dir() {
#if defined(__APPLE__)
    return home_path("Library/Application Support/") + kFolder;
#else
    return xdg_folder("XDG_DATA_HOME", ".local/share/");
#endif
}

std::string cache_dir() {
#if defined(__APPLE__)
    return home_path("Library/Caches/") + kFolder;
#else
    return xdg_folder("XDG_CACHE_HOME", ".cache/");
#endif
}

std::string make_cache_dir() {
    std::string dir = cache_dir();
    make_private_dir(dir);
    // The program's own folder, whatever an earlier run or the umask left.
    keep_to_owner(dir, {"."});
    return dir;
}

std::string make_data_dir() {
    std::string dir = data_dir();
    make_private_dir(dir);
    keep_to_owner(dir, {"."});
    return dir;
}

}  // namespace tarvel
