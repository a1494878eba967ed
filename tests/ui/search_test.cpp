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

#include "fixture.h"
#include "suite.h"
#include "app/library.h"
#include "translate/engine_translator.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

const std::map<std::string, std::string> PAGES = {
    {"долоня", "dolonia.html"}, {"ліса", "lisa.html"}, {"кіска", "no_article.html"}};

QPushButton* search_button(MainWindow& w) { return w.findChild<QPushButton*>("btn"); }

}  // namespace

class SearchTest : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    void init() {
        open_home(PAGES, std::map<std::string, std::string>{{"Внутрішній бік кисті руки.", "手のひら"}});
    }

    void cleanup() { QVERIFY(close_home()); }

    void found_then_from_the_cache() {
        auto w = open_window();
        search(*w, QStringLiteral("  долоня  "));
        QVERIFY(w->pane().busy());
        QVERIFY(!search_button(*w)->isEnabled());
        QCOMPARE(status_of(*w), QStringLiteral("「долоня」を検索中…"));
        // The settings file is written as the search starts.
        QVERIFY(home->settings().find("\"engine\": \"auto\"") != std::string::npos);

        QVERIFY(wait_idle(*w));
        QCOMPARE(status_of(*w), QStringLiteral("「долоня」完了（Google翻訳（無料））"));
        QVERIFY(search_button(*w)->isEnabled());
        QVERIFY(view_text(*w).startsWith(QStringLiteral("ДОЛО́НЯ [dɔˈlɔnʲɑ], і, 女性\n")));
        QVERIFY(view_text(*w).contains(QStringLiteral("\n手のひら\n")));
        QVERIFY(view_text(*w).contains(QStringLiteral("називний")));
        QVERIFY(!w->pane().view().last_rows().empty());
        QVERIFY(w->pane().view().last_rows().back().kind == RowKind::Gap);
        int sent = services->free_requests;
        QVERIFY(sent > 0);

        search(*w, QStringLiteral("долоня"));
        QVERIFY(wait_idle(*w));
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
        QVERIFY(w->pane().busy());
        QVERIFY(wait_idle(*w));
        // The search did not move the focus.
        QCOMPARE(QApplication::focusWidget(), entry(*w));
        // Not remembered, but used: the Google API (on a closed port) fails
        // first, then the free endpoint serves.
        QCOMPARE(w->pane().runner().last_options().translation.google_key, std::string("typed-google"));
        QVERIFY(w->pane().runner().last_options().translation.engine == Engine::Auto);
        QVERIFY(!w->pane().runner().last_options().view.translate_examples);
        QCOMPARE(status_of(*w), QStringLiteral("「долоня」完了（Google翻訳（無料））"));
        for (const ViewRow& row : w->pane().view().last_rows()) QVERIFY(row.kind != RowKind::ExJa);
        QVERIFY(home->settings().find("typed-google") == std::string::npos);
    }

    void not_found() {
        auto w = open_window();
        w->pane().view().show({{RowKind::Def, {{SpanKind::Ja, "前の結果"}}, {}}});
        search(*w, QStringLiteral("неслово"));
        QVERIFY(wait_idle(*w));
        QCOMPARE(view_text(*w), QStringLiteral("見つかりませんでした。"));
        QCOMPARE(status_of(*w), QStringLiteral("「неслово」は見つかりませんでした（語形が違う可能性）"));
        QVERIFY(w->pane().view().last_rows().empty());

        // A page with the site's article block and nothing read from it is worth saving.
        search(*w, QStringLiteral("кіска"));
        QVERIFY(wait_idle(*w));
        QCOMPARE(view_text(*w), QStringLiteral("見つかりませんでした。"));
        QCOMPARE(status_of(*w),
                 QStringLiteral("「кіска」は見つかりませんでした（語形が違う、またはページの形式が想定と違う可能性。"
                                "「受信HTMLを保存」で保存したページを確認できます）"));
    }

    void unreachable_site_keeps_the_view_and_logs() {
        Conf conf = Conf::object();
        conf["base_url"] = "http://127.0.0.1:1/index.php?swrd=";
        auto w = open_window(conf);
        w->pane().view().show({{RowKind::Def, {{SpanKind::Ja, "前の結果"}}, {}}});
        search(*w, QStringLiteral("рука"));
        QVERIFY(wait_idle(*w));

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
        QVERIFY(wait_idle(*w));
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
        QVERIFY(wait_idle(*w));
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
        QVERIFY(wait_idle(*w));
        QVERIFY2(status_of(*w).startsWith(QStringLiteral("⚠ 一部未翻訳: ")), qPrintable(status_of(*w)));
        QVERIFY(!status_of(*w).contains(QStringLiteral("долоня")));
        QVERIFY(w->pane().shown() != nullptr);
        QCOMPARE(QString::fromStdString(w->pane().shown()->warning),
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
        QVERIFY(wait_idle(*w));
        QCOMPARE(services->site.request_count(), 1);
        QCOMPARE(status_of(*w), QStringLiteral("「долоня」完了（Google翻訳（無料））"));
    }

    void busy_while_searching_and_escape_cancels() {
        auto w = open_window();
        auto* mark = w->findChild<QProgressBar*>("busy_mark");
        QWidget* page = w->findChild<QTextEdit*>("txt")->viewport();
        search(*w, QStringLiteral("немає"));
        QVERIFY(wait_idle(*w));
        QString earlier = view_text(*w);
        QVERIFY(!mark->isVisible());
        Qt::CursorShape idle = page->cursor().shape();
        QVERIFY(idle != Qt::BusyCursor);

        services->gate.close();
        search(*w, QStringLiteral("долоня"));
        QTRY_COMPARE(services->gate.waiting(), 1);
        QVERIFY(w->pane().busy());
        QVERIFY(mark->isVisible());
        QCOMPARE(page->cursor().shape(), Qt::BusyCursor);

        QTest::keyClick(entry(*w), Qt::Key_Escape);
        QVERIFY(!w->pane().busy());
        QCOMPARE(status_of(*w), QStringLiteral("キャンセルしました"));
        QVERIFY(!mark->isVisible());
        QCOMPARE(page->cursor().shape(), idle);
        QVERIFY(search_button(*w)->isEnabled());

        // The abandoned search runs on to its end; nothing of it reaches the window.
        services->gate.open();
        QVERIFY(workers_end());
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
        // The first request was called off; the next one goes out at once.
        search(*w, QStringLiteral("ліса"));
        QVERIFY(w->pane().busy());
        QTRY_COMPARE(services->gate.waiting(), 2);
        services->gate.open();
        QVERIFY(wait_idle(*w));
        QVERIFY(workers_end());
        QCoreApplication::processEvents();
        QVERIFY2(status_of(*w).startsWith(QStringLiteral("「ліса」完了")), qPrintable(status_of(*w)));
        QVERIFY2(view_text(*w).startsWith(QStringLiteral("ЛІ́СА")), qPrintable(view_text(*w).left(80)));
        // The site counts the request that was called off once it lets it through.
        QTRY_COMPARE(services->site.request_count(), 2);
    }

private:
    // A site that thinks for two seconds before it answers долоня, and
    // tells whether the client hung up first; a window on it and on the
    // loopback translation endpoint, with its library.
    struct SlowSite {
        test::RawServer site{[](const test::RawRequest& req) {
            const bool slow = req.target.find("%D0%B4%D0%BE%D0%BB") != std::string::npos;  // долоня
            test::RawReply reply = slow ? test::raw_response(200, "OK", fixture_page("dolonia.html"))
                                        : test::raw_response(200, "OK", fixture_page("lisa.html"));
            if (slow) reply.delay = std::chrono::seconds(2);
            return reply;
        }};
    };

    std::unique_ptr<MainWindow> open_on(const SlowSite& slow) {
        return open_window({{"base_url", slow.site.url("/index.php?swrd=")}});
    }

    // Whether the library knows nothing of `word`: no search, no page.
    bool library_knows_nothing_of(const std::string& word) {
        Library library(Library::default_path());
        for (const HistoryEntry& e : library.history(HistoryOrder::Recent)) {
            if (e.word == word) return false;
        }
        return !library.stored_page(word).has_value();
    }

private slots:
    void escape_stops_the_search_for_real() {
        SlowSite slow;
        auto w = open_on(slow);
        w->pane().view().show({{RowKind::Def, {{SpanKind::Ja, "前の結果"}}, {}}});
        search(*w, QStringLiteral("долоня"));
        QTest::qWait(500);
        QVERIFY(w->pane().busy());
        QTest::keyClick(entry(*w), Qt::Key_Escape);
        QVERIFY(!w->pane().busy());
        QCOMPARE(status_of(*w), QStringLiteral("キャンセルしました"));

        // The site sees the connection closed before it answered, at once.
        QTRY_COMPARE_WITH_TIMEOUT(slow.site.closed_before_reply(), 1, 1000);
        QVERIFY(workers_end(1000));
        // Past the moment the answer would have come, nothing of the search
        // reached the translator, the library or the window.
        QTest::qWait(2000);
        QCOMPARE(services->free_requests.load(), 0);
        QVERIFY(library_knows_nothing_of("долоня"));
        QCOMPARE(status_of(*w), QStringLiteral("キャンセルしました"));
        QCOMPARE(view_text(*w), QStringLiteral("前の結果\n"));

        // The window is ready for the next search at once.
        QVERIFY(search_and_wait(*w, QStringLiteral("ліса")));
        QVERIFY2(status_of(*w).startsWith(QStringLiteral("「ліса」完了")), qPrintable(status_of(*w)));
        QVERIFY(!library_knows_nothing_of("ліса"));
    }

    void a_newer_search_stops_the_one_in_flight() {
        SlowSite slow;
        auto w = open_on(slow);
        search(*w, QStringLiteral("долоня"));
        QTRY_COMPARE(slow.site.requests().size(), std::size_t(1));
        // Another word typed over it.
        QVERIFY(search_and_wait(*w, QStringLiteral("ліса")));
        QCOMPARE(slow.site.closed_before_reply(), 1);
        QVERIFY2(status_of(*w).startsWith(QStringLiteral("「ліса」完了")), qPrintable(status_of(*w)));

        // A word followed or handed over does the same.
        search(*w, QStringLiteral("долоня"));
        QTRY_COMPARE(slow.site.requests().size(), std::size_t(3));
        w->search_for("ліса");
        QVERIFY(wait_idle(*w));
        QCOMPARE(slow.site.closed_before_reply(), 2);
        QVERIFY(workers_end(1000));
        QTest::qWait(2000);
        QVERIFY(library_knows_nothing_of("долоня"));
        QVERIFY2(status_of(*w).startsWith(QStringLiteral("「ліса」完了")), qPrintable(status_of(*w)));
    }

    void closing_the_window_stops_the_search() {
        SlowSite slow;
        auto w = open_on(slow);
        search(*w, QStringLiteral("долоня"));
        QTRY_COMPARE(slow.site.requests().size(), std::size_t(1));
        w.reset();
        QTRY_COMPARE_WITH_TIMEOUT(slow.site.closed_before_reply(), 1, 1000);
        QVERIFY(workers_end(1000));
        QTest::qWait(2000);
        QCOMPARE(services->free_requests.load(), 0);
        QVERIFY(library_knows_nothing_of("долоня"));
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
        // The store "asks for a password" and answers only later, as a
        // locked keyring does: the search neither waits for it nor is
        // handed to the window in the middle of it.
        keys->hold = true;
        w.findChild<QLineEdit*>("gkey_entry")->setText(QStringLiteral("G-typed"));
        QVERIFY(search_and_wait(w, QStringLiteral("долоня")));
        QVERIFY2(status_of(w).startsWith(QStringLiteral("「долоня」完了")), qPrintable(status_of(w)));
        QTRY_COMPARE(keys->held.size(), std::size_t(1));
        QCOMPARE(keys->writes, 0);
        keys->release();
        QCOMPARE(keys->writes, 1);
        QCOMPARE(keys->entries["google_key"], std::string("G-typed"));

        // The next search does not ask again.
        QVERIFY(search_and_wait(w, QStringLiteral("ліса")));
        QCoreApplication::processEvents();
        QCOMPARE(keys->writes, 1);
        QVERIFY(keys->held.empty());
    }

    void blank_word_does_nothing() {
        auto w = open_window();
        std::string before = home->settings();
        for (const char* word : {"", "   "}) {
            search(*w, QString::fromUtf8(word));
            QVERIFY(!w->pane().busy());
            QCOMPARE(status_of(*w), QString());
            QCOMPARE(home->settings(), before);
        }
        QCOMPARE(services->site.request_count(), 0);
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
        QVERIFY(wait_idle(w));
        std::string target = home->path("page.html");
        answer = QString::fromStdString(target);
        w.findChild<QPushButton*>("save_btn")->click();
        QCOMPARE(asked, 1);
        QCOMPARE(home->read("page.html").value_or(""),
                 read_file(std::string(TARVEL_TEST_DATA) + "/pages/dolonia.html"));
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
        QVERIFY(workers_end());
        QCoreApplication::processEvents();
    }
};

TARVEL_UI_TEST(SearchTest, "search")
#include "search_test.moc"
