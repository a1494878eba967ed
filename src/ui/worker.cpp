#include "ui/worker.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvel {

namespace detail {

// Where closures for one owner go: a child of the owner, so that it goes
// with it, and the events queued for it with it.
struct MailSlot {
    std::mutex mutex;
    QObject* box = nullptr;  // none once the owner is going
};

class Mailbox : public QObject {
public:
    static constexpr const char* NAME = "tarvel_mailbox";

    explicit Mailbox(QObject* owner) : QObject(owner), slot_(std::make_shared<MailSlot>()) {
        setObjectName(QString::fromLatin1(NAME));
        slot_->box = this;
    }
    // Closed before QObject takes away what was queued: nothing more comes in.
    ~Mailbox() override {
        std::lock_guard lock(slot_->mutex);
        slot_->box = nullptr;
    }
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    const std::shared_ptr<MailSlot>& slot() const { return slot_; }

private:
    std::shared_ptr<MailSlot> slot_;
};

}  // namespace detail

namespace {

std::atomic<int> running{0};

}  // namespace

Post post_to(QObject& owner) {
    Q_ASSERT(owner.thread() == QThread::currentThread());
    auto* box = dynamic_cast<detail::Mailbox*>(
        owner.findChild<QObject*>(QString::fromLatin1(detail::Mailbox::NAME), Qt::FindDirectChildrenOnly));
    if (box == nullptr) box = new detail::Mailbox(&owner);
    return [slot = box->slot()](std::function<void()> fn) {
        std::lock_guard lock(slot->mutex);
        if (slot->box != nullptr) QMetaObject::invokeMethod(slot->box, std::move(fn), Qt::QueuedConnection);
    };
}

void start_work(QObject& owner, Work work, std::stop_token stop) {
    start_worker([work = std::move(work), stop = std::move(stop), post = post_to(owner)] { work(stop, post); });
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
