#pragma once
// How results travel from the search worker back to the window.
#include <functional>
#include <mutex>

namespace tarvel {

class MainWindow;

namespace detail {

// Hands closures from the worker to the window's event queue, where they
// run in the order posted. Once the window is gone they are dropped.
class Poster {
public:
    explicit Poster(MainWindow* window) : window_(window) {}
    void post(std::function<void(MainWindow&)> fn);
    // Called by the window as it closes.
    void detach();

private:
    std::mutex mutex_;
    MainWindow* window_;
};

// Counts a worker thread for search_running(): started before the thread
// is, ended once the thread has let go of everything it shared.
void worker_started();
void worker_ended();

}  // namespace detail

}  // namespace tarvel
