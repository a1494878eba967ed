#pragma once
// Runs tarvel-ja-cli as a child process with its own HOME and collects what
// it wrote and how it ended.
#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/files.h"

extern char** environ;

namespace tarvel::test {

using testing::fixture_page;
using testing::read_file;
using testing::TempDir;

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// The child's environment: ours with `home` as HOME and no XDG_DATA_HOME
// (the data folder is then inside `home`, never the developer's own), no
// session bus (the tool must never touch the developer's own keyring; keys
// then come from the settings file), no proxy for loopback, and `extra`
// (NAME=value) last, in place of any variable of the same name.
inline std::vector<std::string> child_env(const std::string& home, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env_strings;
    auto replaced = [&extra](const std::string& s) {
        for (const std::string& e : extra) {
            if (s.starts_with(e.substr(0, e.find('=') + 1))) return true;
        }
        return false;
    };
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        if (s.starts_with("HOME=") || s.starts_with("DBUS_SESSION_BUS_ADDRESS=") || s.starts_with("NO_COLOR=") ||
            s.starts_with("TERM=") || s.starts_with("XDG_DATA_HOME=") || replaced(s)) {
            continue;
        }
        env_strings.push_back(s);
    }
    env_strings.push_back("HOME=" + home);
    env_strings.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tarvel-test-bus");
    env_strings.push_back("no_proxy=127.0.0.1,localhost");
    env_strings.push_back("NO_PROXY=127.0.0.1,localhost");
    env_strings.insert(env_strings.end(), extra.begin(), extra.end());
    return env_strings;
}

// The tool and its arguments.
inline std::vector<std::string> cli_argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TARVEL_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// A null-terminated array of pointers into `strings`, for exec.
inline std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// `home` becomes the child's HOME, `extra_env` (NAME=value) is added; stdout
// and stderr go to files (not a terminal).
inline CliResult run_cli(const std::vector<std::string>& args, const std::string& home,
                         const std::vector<std::string>& extra_env = {}) {
    TempDir io;
    std::string out_path = io.file("out"), err_path = io.file("err");

    std::vector<std::string> env_strings = child_env(home, extra_env);
    std::vector<char*> envp = c_strings(env_strings);
    std::vector<std::string> argv_strings = cli_argv(args);
    std::vector<char*> argv = c_strings(argv_strings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv_strings[0]);

    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    CliResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

// As run_cli, with standard input, output and error on one pseudo-terminal:
// `out` holds what the tool wrote to both.
inline CliResult run_cli_on_terminal(const std::vector<std::string>& args, const std::string& home,
                                     const std::vector<std::string>& extra_env) {
    std::vector<std::string> env_strings = child_env(home, extra_env);
    std::vector<char*> envp = c_strings(env_strings);
    std::vector<std::string> argv_strings = cli_argv(args);
    std::vector<char*> argv = c_strings(argv_strings);

    int master = -1;
    struct winsize size {};
    size.ws_row = 50;
    size.ws_col = 200;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("cannot open a pseudo-terminal");
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    CliResult r;
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) break;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has closed its side
        r.out.append(buf, static_cast<std::size_t>(n));
    }
    close(master);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

}  // namespace tarvel::test
