// The remembered keys when the desktop has no credential store at all (the
// test runs without a session bus): nothing is remembered, nothing is
// written in the clear, and the window works as usual.
#include <QLineEdit>
#include <QtTest>

#include "fixture.h"
#include "suite.h"
#include "keystore/keystore.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

class NoStoreTest : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void every_operation_fails_quietly() {
        SystemKeyStore store;
        QCOMPARE(store.read(GOOGLE_KEY_ACCOUNT), std::optional<std::string>());
        QVERIFY(!store.write(GOOGLE_KEY_ACCOUNT, "G"));
        QVERIFY(!store.remove(GOOGLE_KEY_ACCOUNT));
        QCOMPARE(remembered_key(store, GOOGLE_KEY_ACCOUNT, "from-file"), std::string("from-file"));
    }

    void no_plain_text_fallback_file() {
        SystemKeyStore store;
        QVERIFY(!store.write(DEEPL_KEY_ACCOUNT, "secret-deepl-key"));
        // QtKeychain's insecure fallback would keep the key in a QSettings file.
        QDirIterator it(QString::fromStdString(home->path("")), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("secret-deepl-key"), qPrintable(f.fileName()));
        }
    }

    void window_keeps_working_without_a_store() {
        home->write_settings(R"({"google_key": "G-old", "font_size": 18})");
        MainWindow w(test_options(std::make_shared<SystemKeyStore>()));
        // The store's answers (none) come through the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(w.findChild<QLineEdit*>("gkey_entry")->text(), QStringLiteral("G-old"), 30000);
        w.findChild<QLineEdit*>("key_entry")->setText("D-typed");
        w.save_settings();
        QCOMPARE(home->settings(), std::string(R"({"google_key": "G-old", "font_size": 18, "engine": "auto", )"
                                               R"("translate_examples": true, "show_original": false, )"
                                               R"("remember_keys": true, "max_examples": 0, "show_ipa": true})"));
    }
};

TARVEL_UI_TEST(NoStoreTest, "nostore")
#include "nostore_test.moc"
