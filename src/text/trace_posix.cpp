// Call chains on POSIX systems: dladdr names each frame's module and
// function; addr2line, when it is installed, adds the source file and line.
// One addr2line process reads each module once for all of its frames: a
// process per frame took seconds for a single call chain of a large
// program, and a failed search waited for them.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "text/trace.h"

extern char** environ;

namespace tarvel::detail {

namespace {

struct Frame {
    std::string module;         // the file to read debugging information from
    std::uintptr_t offset = 0;  // the address as that file counts it
    std::string function;       // from the dynamic symbols, when there is one
    std::string where;          // "file:line", when known
};

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// Whether the running program's own file is position-independent, so that
// its addresses count from where it was loaded.
bool program_is_relocatable() {
    Elf64_Ehdr header{};
    int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool read = ::read(fd, &header, sizeof header) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    return !read || header.e_type != ET_EXEC;
}

// What `addr2line -f -C -e module` says of each offset: the function on one
// line, "file:line" on the next. Empty when it cannot be run.
std::vector<std::pair<std::string, std::string>> ask_addr2line(const std::string& module,
                                                                const std::vector<std::uintptr_t>& offsets) {
    std::vector<std::string> args{"addr2line", "-f", "-C", "-e", module};
    for (std::uintptr_t offset : offsets) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(offset));
        args.emplace_back(hex);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "addr2line", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n > 0) {
                text.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(out[0]);

    std::vector<std::pair<std::string, std::string>> answers;
    std::size_t at = 0;
    auto line = [&]() {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(at, end - at);
        at = end + 1;
        return l;
    };
    while (at < text.size() && answers.size() < offsets.size()) {
        std::string function = line();
        std::string where = line();
        answers.emplace_back(std::move(function), std::move(where));
    }
    if (answers.size() != offsets.size()) return {};
    return answers;
}

}  // namespace

std::vector<std::string> describe_frames(const std::vector<const void*>& addresses) {
    // The program's own file is named by the system, whatever it was started
    // as (a name that addr2line, another process, must read as ours).
    const std::string program_file = "/proc/" + std::to_string(::getpid()) + "/exe";
    Dl_info self{};
    const void* program_base =
        ::dladdr(reinterpret_cast<const void*>(&describe_frames), &self) ? self.dli_fbase : nullptr;
    static const bool relocatable = program_is_relocatable();

    std::vector<Frame> frames(addresses.size());
    std::map<std::string, std::vector<std::size_t>> by_module;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // A return address: the call itself is the byte before it.
        auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
        if (i > 0 && address > 0) --address;
        Dl_info info{};
        if (!::dladdr(reinterpret_cast<const void*>(address), &info) || !info.dli_fname) continue;
        Frame& f = frames[i];
        const bool program = info.dli_fbase == program_base;
        f.module = program ? program_file : info.dli_fname;
        const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        f.offset = program && !relocatable ? address : address - base;
        if (info.dli_sname) f.function = demangled(info.dli_sname);
        by_module[f.module].push_back(i);
    }
    for (const auto& [module, indexes] : by_module) {
        std::vector<std::uintptr_t> offsets;
        for (std::size_t i : indexes) offsets.push_back(frames[i].offset);
        const auto answers = ask_addr2line(module, offsets);
        for (std::size_t k = 0; k < answers.size(); ++k) {
            Frame& f = frames[indexes[k]];
            const auto& [function, where] = answers[k];
            if (function != "??") f.function = function;
            if (!where.starts_with("??")) f.where = where;
        }
    }

    std::vector<std::string> lines;
    lines.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        std::string line = f.function.empty() ? "??" : f.function;
        if (!f.where.empty()) {
            line += " at " + f.where;
        } else if (!f.module.empty()) {
            line += " in " + (f.module == program_file ? std::string("the program") : f.module);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace tarvel::detail
