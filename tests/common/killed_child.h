#pragma once
// A child process killed with SIGKILL at a moment the test chooses, so that
// it dies with whatever it holds still open.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace tarvel::testing {

// Runs `work` in a forked child. `work` calls `report(byte)` when it is
// ready to die; that call never returns, and the parent kills the child as
// soon as the byte arrives. The byte, or nothing when the child ended
// otherwise.
// `after_fork`, when given, runs in the parent once the child exists: a
// parent that forks with no thread of its own running starts its servers
// there (a lock another thread held at the fork would stay held in the
// child, as the sanitizers' allocator locks do).
inline std::optional<char> run_then_kill(const std::function<void(const std::function<void(char)>& report)>& work,
                                         const std::function<void()>& after_fork = {}) {
    int ready[2];
    if (::pipe(ready) != 0) return std::nullopt;
    pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(ready[0]);
        work([&](char c) {
            if (::write(ready[1], &c, 1) != 1) ::_exit(2);
            for (;;) ::pause();
        });
        ::_exit(3);
    }
    ::close(ready[1]);
    if (after_fork) after_fork();
    char c = 0;
    ssize_t n = ::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (n != 1 || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) return std::nullopt;
    return c;
}

}  // namespace tarvel::testing
