// The search flow end to end against a loopback dictionary site and a
// loopback free translation endpoint, reached through the settings file.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include "helpers.h"
#include "translate/engine_translator.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

const std::map<std::string, std::string> PAGES = {{"долоня", "dolonia.html"}, {"ліса", "lisa.html"}};

QString status_of(MainWindow& w) { return w.findChild<QLabel*>("status")->text(); }
QString view_text(MainWindow& w) { return w.findChild<QTextEdit*>("txt")->toPlainText(); }
QLineEdit* entry(MainWindow& w) { return w.findChild<QLineEdit*>("entry"); }
QPushButton* search_button(MainWindow& w) { return w.findChild<QPushButton*>("btn"); }

}  // namespace

class SearchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Services> services;

    std::unique_ptr<MainWindow> open_window(Conf extra = Conf::object()) {
        Conf conf = services->settings();
        for (auto& [k, v] : extra.items()) conf[k] = v;
        home->write_settings(dump_one_line(conf));
        auto w = std::make_unique<MainWindow>(test_options());
        w->show();
        return w;
    }

    static void search(MainWindow& w, const QString& word) {
        entry(w)->setText(word);
        QTest::keyClick(entry(w), Qt::Key_Return);
    }

    static void wait_idle(MainWindow& w) { QTRY_VERIFY_WITH_TIMEOUT(!w.busy(), 30000); }

private slots:
    void init() {
        home = std::make_unique<TempHome>();
        services = std::make_unique<Services>(PAGES, std::map<std::string, std::string>{
                                                         {"Внутрішній бік кисті руки.", "手のひら"}});
    }

    void cleanup() {
        services.reset();
        home.reset();
        QTRY_VERIFY(!search_running());
    }

    void found_then_from_the_cache() {
        auto w = open_window();
        search(*w, QStringLiteral("  долоня  "));
        QVERIFY(w->busy());
        QVERIFY(!search_button(*w)->isEnabled());
        QCOMPARE(status_of(*w), QStringLiteral("「долоня」を検索中…"));
        // The settings file is written as the search starts.
        QVERIFY(home->settings().find("\"engine\": \"auto\"") != std::string::npos);

        wait_idle(*w);
        QCOMPARE(status_of(*w), QStringLiteral("「долоня」完了（Google翻訳（無料））"));
        QVERIFY(search_button(*w)->isEnabled());
        QVERIFY(view_text(*w).startsWith(QStringLiteral("ДОЛО́НЯ, і, 女性\n")));
        QVERIFY(view_text(*w).contains(QStringLiteral("\n手のひら\n")));
        QVERIFY(view_text(*w).contains(QStringLiteral("називний")));
        QVERIFY(!w->view().last_rows().empty());
        QVERIFY(w->view().last_rows().back().kind == RowKind::Gap);
        int sent = services->free_requests;
        QVERIFY(sent > 0);

        search(*w, QStringLiteral("долоня"));
        wait_idle(*w);
        QCOMPARE(status_of(*w), QStringLiteral("「долоня」完了（保存済みの訳）"));
        QCOMPARE(services->free_requests.load(), sent);
        QVERIFY(view_text(*w).contains(QStringLiteral("\n手のひら\n")));
    }

    void options_and_keys_reach_the_search() {
        auto w = open_window();
        w->findChild<QCheckBox*>("show_ex")->setChecked(false);
        w->findChild<QCheckBox*>("remember")->setChecked(false);
        w->findChild<QLineEdit*>("gkey_entry")->setText(" typed-google ");
        entry(*w)->setText(QStringLiteral("долоня"));
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        entry(*w)->setFocus();
        QTest::mouseClick(search_button(*w), Qt::LeftButton);
        QVERIFY(w->busy());
        wait_idle(*w);
        // The search did not move the focus.
        QCOMPARE(QApplication::focusWidget(), entry(*w));
        // Not remembered, but used: the Google API (on a closed port) fails
        // first, then the free endpoint serves.
        QCOMPARE(w->last_options().translation.google_key, std::string("typed-google"));
        QVERIFY(w->last_options().translation.engine == Engine::Auto);
        QVERIFY(!w->last_options().view.translate_examples);
        QCOMPARE(status_of(*w), QStringLiteral("「долоня」完了（Google翻訳（無料））"));
        for (const ViewRow& row : w->view().last_rows()) QVERIFY(row.kind != RowKind::ExJa);
        QVERIFY(home->settings().find("typed-google") == std::string::npos);
    }

    void not_found() {
        auto w = open_window();
        w->view().show({{RowKind::Def, {{SpanKind::Ja, "前の結果"}}, {}}});
        search(*w, QStringLiteral("неслово"));
        wait_idle(*w);
        QCOMPARE(view_text(*w), QStringLiteral("見つかりませんでした。"));
        QCOMPARE(status_of(*w),
                 QStringLiteral("「неслово」は見つかりませんでした（語形が違う、またはページの形式が想定と違う可能性。"
                                "「受信HTMLを保存」で保存したページを確認できます）"));
        QVERIFY(w->view().last_rows().empty());
    }

    void unreachable_site_keeps_the_view_and_logs() {
        Conf conf = Conf::object();
        conf["base_url"] = "http://127.0.0.1:1/index.php?swrd=";
        auto w = open_window(conf);
        w->view().show({{RowKind::Def, {{SpanKind::Ja, "前の結果"}}, {}}});
        search(*w, QStringLiteral("рука"));
        wait_idle(*w);

        QCOMPARE(view_text(*w), QStringLiteral("前の結果\n"));
        QVERIFY(search_button(*w)->isEnabled());
        // The reader gets a few words; curl's description and the address go to the log.
        QCOMPARE(status_of(*w), QStringLiteral("エラー: サイトに接続できませんでした（詳細は tarvel_ja_error.log）"));

        std::string log = home->read("tarvel_ja_error.log").value_or("");
        QStringList lines = QString::fromStdString(log).split('\n');
        QRegularExpression header(
            QStringLiteral(R"(^--- \d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})?  word=рука$)"));
        QVERIFY2(header.match(lines.value(0)).hasMatch(), qPrintable(lines.value(0)));
        QVERIFY(lines.size() > 4);
        QCOMPARE(lines.value(lines.size() - 1), QString());
        QCOMPARE(lines.value(lines.size() - 2), QString());
        QString report = lines.value(lines.size() - 3);
        QVERIFY2(report.startsWith("TransportError: ") && report.contains("127.0.0.1:1"), qPrintable(report));
        // The call chain stands between the header and the report.
        QVERIFY(lines.size() - 3 > 1);

        // A second failure appends.
        search(*w, QStringLiteral("нога"));
        wait_idle(*w);
        std::string twice = home->read("tarvel_ja_error.log").value_or("");
        QVERIFY(twice.size() > log.size());
        QCOMPARE(twice.substr(0, log.size()), log);
        QVERIFY(twice.find("  word=нога\n") != std::string::npos);
    }

    void keys_stay_out_of_the_error_log() {
        // The Google API redirects to an address that cannot be made safe
        // and that carries the key: the failure quotes the address.
        Loopback api;
        api.server.Post("/language/translate/v2", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "http://[127.0.0.1/v2?key=" + req.get_param_value("key"));
        });
        api.start();
        Conf conf = Conf::object();
        conf["google_api_url"] = api.url("/language/translate/v2");
        conf["engine"] = "google";
        auto w = open_window(conf);
        w->findChild<QLineEdit*>("gkey_entry")->setText("SECRET-KEY-42");
        search(*w, QStringLiteral("долоня"));
        wait_idle(*w);
        QVERIFY2(status_of(*w).startsWith(QStringLiteral("エラー: ")), qPrintable(status_of(*w)));
        QVERIFY(!status_of(*w).contains(QStringLiteral("SECRET-KEY-42")));
        std::string log = home->read("tarvel_ja_error.log").value_or("");
        QVERIFY(log.find("word=долоня") != std::string::npos);
        QVERIFY(log.find("SECRET-KEY-42") == std::string::npos);
    }

    void every_engine_failing_shows_untranslated_rows() {
        services->free_status = 500;
        auto w = open_window();
        search(*w, QStringLiteral("долоня"));
        wait_idle(*w);
        QVERIFY2(status_of(*w).startsWith(QStringLiteral("⚠ 一部未翻訳: ")), qPrintable(status_of(*w)));
        QVERIFY(!status_of(*w).contains(QStringLiteral("долоня")));
        QVERIFY(w->last_result().has_value());
        QCOMPARE(QString::fromStdString(w->last_result()->warning),
                 status_of(*w).mid(QStringLiteral("⚠ 一部未翻訳: ").size()));
        // The Ukrainian text stands in for its translation, marked as such.
        QVERIFY(view_text(*w).contains(QStringLiteral("\nВнутрішній бік кисті руки.（未翻訳）\n")));
    }

    void one_search_at_a_time() {
        auto w = open_window();
        services->gate.close();
        search(*w, QStringLiteral("долоня"));
        QTRY_COMPARE(services->gate.waiting(), 1);
        QTest::keyClick(entry(*w), Qt::Key_Return);
        search_button(*w)->click();
        w->run_search();
        QCOMPARE(status_of(*w), QStringLiteral("「долоня」を検索中…"));
        services->gate.open();
        wait_idle(*w);
        QCOMPARE(services->site_requests.load(), 1);
        QCOMPARE(status_of(*w), QStringLiteral("「долоня」完了（Google翻訳（無料））"));
    }

    void busy_while_searching_and_escape_cancels() {
        auto w = open_window();
        auto* mark = w->findChild<QProgressBar*>("busy_mark");
        QWidget* page = w->findChild<QTextEdit*>("txt")->viewport();
        search(*w, QStringLiteral("немає"));
        wait_idle(*w);
        QString earlier = view_text(*w);
        QVERIFY(!mark->isVisible());
        Qt::CursorShape idle = page->cursor().shape();
        QVERIFY(idle != Qt::BusyCursor);

        services->gate.close();
        search(*w, QStringLiteral("долоня"));
        QTRY_COMPARE(services->gate.waiting(), 1);
        QVERIFY(w->busy());
        QVERIFY(mark->isVisible());
        QCOMPARE(page->cursor().shape(), Qt::BusyCursor);

        QTest::keyClick(entry(*w), Qt::Key_Escape);
        QVERIFY(!w->busy());
        QCOMPARE(status_of(*w), QStringLiteral("キャンセルしました"));
        QVERIFY(!mark->isVisible());
        QCOMPARE(page->cursor().shape(), idle);
        QVERIFY(search_button(*w)->isEnabled());

        // The abandoned search runs on to its end; nothing of it reaches the window.
        services->gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!search_running(), 30000);
        QCoreApplication::processEvents();
        QCOMPARE(view_text(*w), earlier);
        QCOMPARE(status_of(*w), QStringLiteral("キャンセルしました"));
    }

    void a_new_search_right_after_cancelling() {
        auto w = open_window();
        services->gate.close();
        search(*w, QStringLiteral("ліса"));
        QTRY_COMPARE(services->gate.waiting(), 1);
        QTest::keyClick(entry(*w), Qt::Key_Escape);
        // Two workers at once, each with services of its own.
        search(*w, QStringLiteral("ліса"));
        QVERIFY(w->busy());
        QTRY_COMPARE(services->gate.waiting(), 2);
        services->gate.open();
        wait_idle(*w);
        QTRY_VERIFY_WITH_TIMEOUT(!search_running(), 30000);
        QCoreApplication::processEvents();
        QVERIFY2(status_of(*w).startsWith(QStringLiteral("「ліса」完了")), qPrintable(status_of(*w)));
        QVERIFY2(view_text(*w).startsWith(QStringLiteral("ЛІ́СА")), qPrintable(view_text(*w).left(80)));
        QCOMPARE(services->site_requests.load(), 2);
    }

    void escape_when_idle_does_nothing() {
        auto w = open_window();
        w->findChild<QLabel*>("status")->setText(QStringLiteral("前の状態"));
        QTest::keyClick(entry(*w), Qt::Key_Escape);
        QCOMPARE(status_of(*w), QStringLiteral("前の状態"));
    }

    void a_key_prompt_holds_up_nothing() {
        Conf conf = services->settings();
        home->write_settings(dump_one_line(conf));
        auto keys = std::make_shared<MemoryKeyStore>();
        MainWindow w(test_options(keys));
        w.show();
        // The store "asks for a password" until the search has finished
        // (or gives up after 30 seconds), as a locked keyring does.
        bool finished_while_asking = false;
        keys->prompt = [&] {
            QElapsedTimer waited;
            waited.start();
            while (w.busy() && waited.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            finished_while_asking = !w.busy();
        };
        w.findChild<QLineEdit*>("gkey_entry")->setText(QStringLiteral("G-typed"));
        search(w, QStringLiteral("долоня"));
        QTRY_COMPARE(keys->writes, 1);
        QVERIFY(finished_while_asking);
        QVERIFY2(status_of(w).startsWith(QStringLiteral("「долоня」完了")), qPrintable(status_of(w)));

        // The next search does not ask again.
        keys->prompt = nullptr;
        search(w, QStringLiteral("ліса"));
        wait_idle(w);
        QCoreApplication::processEvents();
        QCOMPARE(keys->writes, 1);
    }

    void blank_word_does_nothing() {
        auto w = open_window();
        std::string before = home->settings();
        for (const char* word : {"", "   "}) {
            search(*w, QString::fromUtf8(word));
            QVERIFY(!w->busy());
            QCOMPARE(status_of(*w), QString());
            QCOMPARE(home->settings(), before);
        }
        QCOMPARE(services->site_requests.load(), 0);
    }

    void saving_the_page() {
        QString asked_title;
        QString asked_text;
        int asked = 0;
        QString answer;
        WindowOptions options = test_options();
        options.ask_save_path = [&](QWidget*) {
            ++asked;
            return answer;
        };
        Conf conf = services->settings();
        home->write_settings(dump_one_line(conf));
        MainWindow w(options);
        w.show();

        // Before any page: an information box, answered as soon as it opens.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            asked_title = box->windowTitle();
            asked_text = box->text();
            // Its one button speaks Japanese (or the word everyone reads) whatever the locale.
            QCOMPARE(box->buttons().size(), 1);
            QCOMPARE(box->buttons().at(0)->text(), QStringLiteral("OK"));
            box->accept();
        });
        w.findChild<QPushButton*>("save_btn")->click();
        QCOMPARE(asked_title, QStringLiteral("保存"));
        QCOMPARE(asked_text, QStringLiteral("まだ検索結果がありません。"));
        QCOMPARE(asked, 0);

        search(w, QStringLiteral("долоня"));
        wait_idle(w);
        std::string target = home->path("page.html");
        answer = QString::fromStdString(target);
        w.findChild<QPushButton*>("save_btn")->click();
        QCOMPARE(asked, 1);
        QCOMPARE(home->read("page.html").value_or(""), read_file(std::string(TARVEL_TEST_DATA) + "/pages/dolonia.html"));
        QCOMPARE(status_of(w), QStringLiteral("保存しました: ") + QString::fromStdString(target));
        QCOMPARE(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

        // A file that cannot be written is said in the status line.
        answer = QString::fromStdString(home->path("missing/page.html"));
        w.findChild<QPushButton*>("save_btn")->click();
        QVERIFY2(status_of(w).startsWith(QStringLiteral("保存できませんでした: ")), qPrintable(status_of(w)));
        answer = QString::fromStdString(target);
        QCOMPARE(asked, 2);

        // Cancelling writes nothing.
        answer.clear();
        std::filesystem::remove(target);
        w.findChild<QPushButton*>("save_btn")->click();
        QCOMPARE(asked, 3);
        QVERIFY(!home->read("page.html"));
    }

    void closing_during_a_search() {
        auto w = open_window();
        services->gate.close();
        search(*w, QStringLiteral("долоня"));
        QTRY_COMPARE(services->gate.waiting(), 1);
        w.reset();
        services->gate.open();
        // The worker finishes on its own and posts into the void.
        QTRY_VERIFY_WITH_TIMEOUT(!search_running(), 30000);
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(SearchTest)
#include "search_test.moc"
