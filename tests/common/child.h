#pragma once
// Running a piece of a test in a child process: to stop it half-way as a
// crash would, or to keep a call that might block for ever from hanging
// the test program.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace tarvel::testing {

// Runs `body` in a child process and returns its exit status (body's
// result, or whatever the child exits with on its own); nothing when it
// has not ended within `limit`, in which case it is killed.
inline std::optional<int> run_in_child(const std::function<int()>& body,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        int code = 1;
        try {
            code = body();
        } catch (...) {
            code = 99;
        }
        ::_exit(code);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(128);
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace tarvel::testing
