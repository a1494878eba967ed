// Work off the UI thread and what it hands back: it reaches its owner on the
// owner's thread, in order, and nothing reaches an owner that has gone, be it
// handed before or after the owner went.
#include <QThread>
#include <QtTest>
#include <atomic>
#include <future>

#include "fixture.h"
#include "suite.h"
#include "ui/worker.h"

using namespace tarvel;
using namespace tarvel::testing;

class WorkerTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(workers_end()); }

    void what_work_posts_reaches_its_owner_in_order_on_its_thread() {
        QObject owner;
        std::vector<int> heard;
        bool elsewhere = false;
        QThread* ui = QThread::currentThread();
        start_work(owner, [&heard, &elsewhere, ui](const std::stop_token&, const Post& post) {
            for (int i = 0; i < 3; ++i) {
                post([&heard, &elsewhere, ui, i] {
                    if (QThread::currentThread() != ui) elsewhere = true;
                    heard.push_back(i);
                });
            }
        });
        QVERIFY(QTest::qWaitFor([&] { return heard.size() == 3; }, 30000));
        QCOMPARE(heard, (std::vector<int>{0, 1, 2}));
        QVERIFY(!elsewhere);
    }

    void nothing_reaches_an_owner_gone_while_the_work_runs_data() {
        QTest::addColumn<bool>("posted_first");
        QTest::newRow("handed, not yet delivered") << true;
        QTest::newRow("handed after the owner went") << false;
    }

    void nothing_reaches_an_owner_gone_while_the_work_runs() {
        QFETCH(bool, posted_first);
        auto owner = std::make_unique<QObject>();
        QObject* gone = owner.get();
        std::promise<void> go;
        std::shared_future<void> going = go.get_future().share();
        std::atomic<bool> posted{false};
        int delivered = 0;
        start_work(*owner, [&, going](const std::stop_token&, const Post& post) {
            if (!posted_first) going.wait();
            // Touches the owner: under ASan a delivery to the gone owner fails loudly.
            post([&delivered, gone] {
                ++delivered;
                gone->setObjectName(QStringLiteral("reached"));
            });
            posted = true;
            if (posted_first) going.wait();
        });
        // Waited for without the event loop, which would deliver it.
        while (posted_first && !posted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        owner.reset();
        go.set_value();
        QVERIFY(workers_end());
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(delivered, 0);
        QVERIFY(posted);
    }
};

TARVEL_UI_TEST(WorkerTest, "worker")
#include "worker_test.moc"
