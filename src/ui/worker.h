#pragma once
// Work off the UI thread: worker threads the program counts, and the one
// way they hand results back to the UI thread.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace tarvel {

// Hands closures from worker threads to the thread of `receiver`, where they
// run in the order posted. Once closed, what is posted is dropped.
class Poster {
public:
    explicit Poster(QObject* receiver) : receiver_(receiver) {}
    void post(std::function<void()> fn);
    // Called as the receiver goes.
    void close();

private:
    std::mutex mutex_;
    QObject* receiver_;
};

// Runs `work` on a thread of its own. The thread counts for workers_running()
// until it has let go of everything `work` held. std::system_error when no
// thread can be started.
void start_worker(std::function<void()> work);
bool workers_running();
// Waits for every worker to end, at most `patience`; whether none runs.
bool wait_for_workers(std::chrono::milliseconds patience);

}  // namespace tarvel
