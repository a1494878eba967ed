#include "text/home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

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

}  // namespace tarvel
