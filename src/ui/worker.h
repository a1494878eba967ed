#pragma once
// Work off the UI thread: worker threads the program counts, and the one
// way they hand results back to the object that asked for the work.
#include <chrono>
#include <functional>
#include <stop_token>

class QObject;

namespace tarvel {

// Hands a closure to the thread of the object it was made for, from any
// thread. The closures run there in the order handed, always later through
// the event loop, never inside the call; once that object is gone, what is
// handed is dropped, and so is what waited for it.
using Post = std::function<void(std::function<void()> fn)>;

// The way to hand closures to `owner`. Made on `owner`'s own thread.
Post post_to(QObject& owner);

// The work of a worker thread: told to stop through `stop`, handing what it
// has to its owner through `post`.
using Work = std::function<void(const std::stop_token& stop, const Post& post)>;

// Runs `work` on a thread of its own; what it posts reaches `owner` on
// `owner`'s thread, or nobody once `owner` is gone. Called on `owner`'s
// thread. std::system_error when no thread can be started.
void start_work(QObject& owner, Work work, std::stop_token stop = {});

// Runs `work` on a thread of its own. The thread counts for workers_running()
// until it has let go of everything `work` held. std::system_error when no
// thread can be started.
void start_worker(std::function<void()> work);
bool workers_running();
// Waits for every worker to end, at most `patience`; whether none runs.
bool wait_for_workers(std::chrono::milliseconds patience);

}  // namespace tarvel
