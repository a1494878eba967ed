#include "ui/worker.h"

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <thread>

namespace tarvel {

namespace {

std::atomic<int> running{0};

}  // namespace

void Poster::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (receiver_ == nullptr) return;
    QMetaObject::invokeMethod(receiver_, std::move(fn), Qt::QueuedConnection);
}

void Poster::close() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

void start_worker(std::function<void()> work) {
    running.fetch_add(1);
    try {
        std::thread([work = std::move(work)]() mutable {
            {
                // Released before the count drops, so that nothing the work
                // held is touched after the program may end.
                auto mine = std::move(work);
                mine();
            }
            running.fetch_sub(1);
        }).detach();
    } catch (...) {
        running.fetch_sub(1);
        throw;
    }
}

bool workers_running() { return running.load() > 0; }

bool wait_for_workers(std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (workers_running()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tarvel
