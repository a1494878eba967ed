/*
 * Keeps secrets in the desktop's credential store by running one QtKeychain job for each call. The
 * blocking calls make an application object if there is none, then wait for the job in a local
 * event loop inside run_job. fetch and store only start a job and leave the answer to the caller's
 * running loop. Jobs delete themselves when finished, and none may fall back to insecure storage.
 */
#include "keystore/keystore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <memory>

namespace tarvel {

namespace {

// QtKeychain answers through Qt's event loop, which needs an application
// object; the command-line tool has none of its own.
class AppForCall {
public:
    AppForCall() {
        // An application that already exists is left alone. app_ then stays empty, and its
        // destruction ends nothing.
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
    }

private:
    // QCoreApplication keeps references to argc and argv, so these must live at least as long as
    // it does. Static storage guarantees that.
    static inline int argc_ = 1;
    static inline char name_[] = "tarvel-ja";
    static inline char* argv_[] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

struct Outcome {
    // Stays false after a time-out, which is how callers tell silence from an answer. The other
    // two fields mean something only when it is true.
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// Runs one job to its end (or until the time-out) and reports how it went.
// The job deletes itself once it has finished, also after a time-out.
Outcome run_job(QKeychain::Job* job, const std::string& account, int timeout_ms) {
    Outcome out;
    job->setAutoDelete(true);
    // With the fallback on, QtKeychain may store the secret in plain text when no secure store is
    // present. Off, the job fails instead.
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(account));

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the context object, so the connection ends when the loop is destroyed on return.
    // A job that finishes after the time-out can then no longer write into `out`, which is gone.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&out, &loop](QKeychain::Job* j) {
        out.finished = true;
        out.error = j->error();
        // Only a read job carries text. For a write or a delete the cast gives null and the text
        // stays empty.
        if (auto* r = qobject_cast<QKeychain::ReadPasswordJob*>(j)) out.text = r->textData();
        loop.quit();
    });
    job->start();
    // Some back ends answer at once, before any event loop runs.
    if (!out.finished) {
        // Skipped after an early answer: quit() does nothing to a loop that is not running yet, so
        // exec() would then wait out the full time.
        timer.start(timeout_ms);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return out;
}

}  // namespace

SystemKeyStore::SystemKeyStore(std::string service, int timeout_ms)
    : service_(std::move(service)), timeout_ms_(timeout_ms) {}

// A missing entry, a refusal and a time-out all come back as nullopt and cannot be told apart.
std::optional<std::string> SystemKeyStore::read(const std::string& account) {
    AppForCall app;
    auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(service_));
    Outcome out = run_job(job, account, timeout_ms_);
    if (!out.finished || out.error != QKeychain::NoError) return std::nullopt;
    return out.text.toStdString();
}

bool SystemKeyStore::write(const std::string& account, const std::string& text) {
    AppForCall app;
    auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service_));
    job->setTextData(QString::fromStdString(text));
    Outcome out = run_job(job, account, timeout_ms_);
    return out.finished && out.error == QKeychain::NoError;
}

bool SystemKeyStore::remove(const std::string& account) {
    AppForCall app;
    auto* job = new QKeychain::DeletePasswordJob(QString::fromStdString(service_));
    Outcome out = run_job(job, account, timeout_ms_);
    // An entry that was not there counts as removed, so removing twice succeeds.
    return out.finished &&
           (out.error == QKeychain::NoError || out.error == QKeychain::EntryNotFound);
}

void SystemKeyStore::fetch(const std::string& account, std::function<void(std::optional<std::string> text)> done) {
    // No event loop to answer through: the command-line tool.
    if (QCoreApplication::instance() == nullptr) {
        std::optional<std::string> text = read(account);
        if (done) done(std::move(text));
        return;
    }
    auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(service_));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(account));
    // Told once: by the job, or by the time-out for a store that never
    // answers (one that waits for a password nobody types).
    auto answer = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
    // Both copies of this function share one answer through the pointer. It is emptied before the
    // call, so the later of job and timer finds nothing to do.
    auto tell = [answer](std::optional<std::string> text) {
        auto fn = std::move(*answer);
        *answer = nullptr;
        if (fn) fn(std::move(text));
    };
    QObject::connect(job, &QKeychain::Job::finished, job, [tell](QKeychain::Job* j) {
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
        if (j->error() != QKeychain::NoError) return tell(std::nullopt);
        tell(read->textData().toStdString());
    });
    // A child of the job, so it goes when the job deletes itself. Its firing does not stop the
    // job; a late result is dropped by tell().
    auto* timer = new QTimer(job);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, job, [tell] { tell(std::nullopt); });
    timer->start(timeout_ms_);
    job->start();
}

// A text is written, and nullopt deletes the entry. No timer is set, so done is called when the
// job finishes, however long that takes.
void SystemKeyStore::store(const std::string& account, std::optional<std::string> text,
                           std::function<void(bool ok)> done) {
    const QString service = QString::fromStdString(service_);
    QKeychain::Job* job = nullptr;
    if (text) {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(QString::fromStdString(*text));
        job = write;
    } else {
        job = new QKeychain::DeletePasswordJob(service);
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(account));
    const bool removing = !text;
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done), removing](QKeychain::Job* j) {
        const bool ok = j->error() == QKeychain::NoError || (removing && j->error() == QKeychain::EntryNotFound);
        if (done) done(ok);
    });
    job->start();
}

}  // namespace tarvel
