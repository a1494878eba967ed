#pragma once
// Runs tarvel-ja-cli as a child process with its own HOME and collects what
// it wrote and how it ended.
#include <fcntl.h>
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

// `home` becomes the child's HOME; stdout and stderr go to files (not a terminal).
inline CliResult run_cli(const std::vector<std::string>& args, const std::string& home) {
    TempDir io;
    std::string out_path = io.file("out"), err_path = io.file("err");

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        if (s.starts_with("HOME=") || s.starts_with("DBUS_SESSION_BUS_ADDRESS=")) continue;
        env_strings.push_back(s);
    }
    env_strings.push_back("HOME=" + home);
    // No session bus: the tool must never touch the developer's own keyring,
    // and keys then come from the settings file.
    env_strings.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tarvel-test-bus");
    env_strings.push_back("no_proxy=127.0.0.1,localhost");
    env_strings.push_back("NO_PROXY=127.0.0.1,localhost");
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{TARVEL_CLI};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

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

}  // namespace tarvel::test
