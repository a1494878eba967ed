// The remembered keys in a real Secret Service (run inside a private D-Bus
// session with an unlocked GNOME keyring, see with_keyring.sh).
#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

#include "fixture.h"
#include "suite.h"
#include "keystore/keystore.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

// Drives SystemKeyStore, and the main window on top of it, against the Secret Service of the
// session bus. The first tests write, read and remove entries directly; the later ones give a
// MainWindow the same store and follow the keys from the settings file into it, or out of it once
// remembering is turned off. Entries outlive a test, so init() empties both accounts before each
// one. The window reaches the store through the event loop, so its effects are polled for with a
// time limit.
class KeyStoreTest : public QObject, public WindowFixture {
    Q_OBJECT

    std::shared_ptr<SystemKeyStore> store = std::make_shared<SystemKeyStore>();

    // The window shares the test's own store object, so what it writes can be read back directly.
    WindowOptions options() { return test_options(store); }

private slots:
    void initTestCase() {
        // A failure here makes Qt Test skip all the tests, so none runs without a session bus.
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
                 "run through with_keyring.sh, which provides the Secret Service");
    }

    void init() {
        home = std::make_unique<TempHome>();
        // The entries live in the keyring, not under HOME, so a new TempHome does not clear them.
        QVERIFY(store->remove(GOOGLE_KEY_ACCOUNT));
        QVERIFY(store->remove(DEEPL_KEY_ACCOUNT));
    }

    // The old home must go before init() makes the next: its destructor puts the former HOME back
    // and would undo the new one's setting.
    void cleanup() { home.reset(); }

    void write_read_remove() {
        QCOMPARE(store->read(GOOGLE_KEY_ACCOUNT), std::optional<std::string>());
        QVERIFY(store->write(GOOGLE_KEY_ACCOUNT, "AIza-ключ-🔑"));
        QCOMPARE(store->read(GOOGLE_KEY_ACCOUNT), std::optional<std::string>("AIza-ключ-🔑"));
        QVERIFY(store->write(GOOGLE_KEY_ACCOUNT, "second"));
        QCOMPARE(store->read(GOOGLE_KEY_ACCOUNT), std::optional<std::string>("second"));
        QCOMPARE(store->read(DEEPL_KEY_ACCOUNT), std::optional<std::string>());
        QVERIFY(store->remove(GOOGLE_KEY_ACCOUNT));
        QCOMPARE(store->read(GOOGLE_KEY_ACCOUNT), std::optional<std::string>());
        // Removing what is not there is fine.
        QVERIFY(store->remove(GOOGLE_KEY_ACCOUNT));
    }

    void entries_belong_to_the_service() {
        SystemKeyStore other("tarvel_ja_other_test");
        QVERIFY(other.write(GOOGLE_KEY_ACCOUNT, "elsewhere"));
        QCOMPARE(store->read(GOOGLE_KEY_ACCOUNT), std::optional<std::string>());
        // init() clears only the default service's entries, so this one would stay in the keyring.
        QVERIFY(other.remove(GOOGLE_KEY_ACCOUNT));
    }

    void remembered_key_falls_back_to_the_file() {
        QCOMPARE(remembered_key(*store, DEEPL_KEY_ACCOUNT, "from-file"), std::string("from-file"));
        QVERIFY(store->write(DEEPL_KEY_ACCOUNT, "from-store"));
        // Both places hold a key now, and the store's wins over the file's.
        QCOMPARE(remembered_key(*store, DEEPL_KEY_ACCOUNT, "from-file"), std::string("from-store"));
    }

    void keys_move_from_the_file_to_the_store() {
        home->write_settings(R"({"google_key": "G-file", "deepl_key": "D-file", "font_size": 18})");
        {
            MainWindow w(options());
            // The keys come from the store through the event loop.
            QTRY_COMPARE_WITH_TIMEOUT(w.findChild<QLineEdit*>("gkey_entry")->text(), QStringLiteral("G-file"), 30000);
            w.save_settings();
            // The store is written once the event loop runs again.
            QTRY_VERIFY_WITH_TIMEOUT(home->settings().find("google_key") == std::string::npos, 30000);
        }
        // No further wait: both keys must be in the store by the time google_key leaves the file.
        QCOMPARE(store->read(GOOGLE_KEY_ACCOUNT), std::optional<std::string>("G-file"));
        QCOMPARE(store->read(DEEPL_KEY_ACCOUNT), std::optional<std::string>("D-file"));
        QVERIFY(home->settings().find("G-file") == std::string::npos);
        QVERIFY(home->settings().find("google_key") == std::string::npos);

        // The next start finds them in the store.
        MainWindow w(options());
        QTRY_COMPARE_WITH_TIMEOUT(w.findChild<QLineEdit*>("gkey_entry")->text(), QStringLiteral("G-file"), 30000);
        QCOMPARE(w.findChild<QLineEdit*>("key_entry")->text(), QStringLiteral("D-file"));
    }

    void turning_remembering_off_clears_the_store() {
        QVERIFY(store->write(GOOGLE_KEY_ACCOUNT, "G"));
        QVERIFY(store->write(DEEPL_KEY_ACCOUNT, "D"));
        MainWindow w(options());
        QTRY_COMPARE_WITH_TIMEOUT(w.findChild<QLineEdit*>("gkey_entry")->text(), QStringLiteral("G"), 30000);
        w.findChild<QCheckBox*>("remember")->setChecked(false);
        w.save_settings();
        QTRY_VERIFY_WITH_TIMEOUT(!store->read(GOOGLE_KEY_ACCOUNT), 30000);
        QCOMPARE(store->read(GOOGLE_KEY_ACCOUNT), std::optional<std::string>());
        QCOMPARE(store->read(DEEPL_KEY_ACCOUNT), std::optional<std::string>());
        // Only the store forgets; the key stays in the field for the running window.
        QCOMPARE(w.findChild<QLineEdit*>("gkey_entry")->text(), QStringLiteral("G"));
    }
};

TARVEL_UI_TEST(KeyStoreTest, "keystore")
#include "keystore_test.moc"
