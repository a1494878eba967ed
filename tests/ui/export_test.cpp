// Flashcards from the history dialog: the file written through the
// export, its progress dialog's cancel, and a window closed mid-export.
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "app/export.h"
#include "app/library.h"
#include "fixture.h"
#include "suite.h"
#include "text/home.h"
#include "ui/flashcards.h"
#include "ui/history_dialog.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

const std::map<std::string, std::string> EXPORT_PAGES = {{"долоня", "dolonia.html"}, {"ліса", "lisa.html"}};


Clock::time_point at_minute(int m) { return Clock::time_point(std::chrono::minutes(29'000'000 + m)); }

// The words of the history with how often each was looked up.
std::map<std::string, std::int64_t> counts() {
    Library library(Library::default_path());
    std::map<std::string, std::int64_t> out;
    for (const HistoryEntry& e : library.history(HistoryOrder::Recent)) out[e.word] = e.count;
    return out;
}

// The lines of an Anki file that are notes, not headers.
std::size_t note_lines(const std::string& content) {
    std::size_t n = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        if (end > start && content[start] != '#') ++n;
        start = end + 1;
    }
    return n;
}

}  // namespace

class ExportTest : public QObject, public WindowFixture {
    Q_OBJECT

    int asked = 0;

    // A window over a history of долоня (newest), ліса and рука, whose
    // export writes to "cards.txt" in the home folder.
    std::unique_ptr<MainWindow> open_window() {
        make_data_dir();
        {
            Library library(Library::default_path());
            const std::pair<const char*, int> searches[] = {{"рука", 1}, {"долоня", 2}, {"ліса", 3}, {"долоня", 4}};
            for (const auto& [word, minute] : searches) library.record_search({word, at_minute(minute), true, {}});
        }
        Conf conf = services->settings();
        conf["export_interval_s"] = 0;
        home->write_settings(dump_one_line(conf));
        WindowOptions options = test_options();
        options.ask_export_path = [this](QWidget*) {
            ++asked;
            return QString::fromStdString(home->path("cards.txt"));
        };
        auto w = std::make_unique<MainWindow>(std::move(options));
        w->show();
        w->library().open_history();
        return w;
    }

    [[nodiscard]] static bool export_ends(MainWindow& w) {
        return QTest::qWaitFor([&] { return !w.library().flashcards().running(); }, 30000);
    }

private slots:
    void init() {
        open_home(EXPORT_PAGES);
        asked = 0;
    }

    void cleanup() { QVERIFY(close_home()); }

    void selected_words_then_the_rest() {
        auto w = open_window();
        HistoryDialog* dialog = w->library().history_dialog();
        QPushButton* button = dialog->findChild<QPushButton*>("history_export");
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("単語帳に書き出す…"));
        const auto before = counts();

        // The rows selected: their words alone.
        QCOMPARE(dialog->shown_words(), (std::vector<std::string>{"долоня", "ліса", "рука"}));
        dialog->table()->selectRow(0);
        dialog->table()->selectionModel()->select(dialog->table()->model()->index(1, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
        button->click();
        QVERIFY(w->library().flashcards().running());
        QVERIFY(export_ends(*w));
        const std::string path = home->path("cards.txt");
        std::string content = home->read("cards.txt").value_or("");
        QVERIFY2(content.starts_with(export_header(ExportFormat::Anki)), content.c_str());
        QCOMPARE(note_lines(content), std::size_t(2));
        QCOMPARE(exported_words(content), (std::vector<std::string>{"долоня", "ліса"}));
        // The sounds beside the file, to be copied by hand.
        QCOMPARE(status_of(*w), QStringLiteral("単語帳に書き出しました: 2語（2枚） → ") + QString::fromStdString(path) +
                                    QStringLiteral("（音声 2 件 → ") + QString::fromStdString(media_path(path)) +
                                    QStringLiteral("。Anki の collection.media フォルダにコピーしてください）"));
        QCOMPARE(services->site.request_count(), 2);

        // None selected: every word shown; those written already are
        // skipped and the one not found is named with its list.
        dialog->table()->clearSelection();
        button->click();
        QVERIFY(export_ends(*w));
        QCOMPARE(asked, 2);
        QCOMPARE(services->site.request_count(), 3);
        content = home->read("cards.txt").value_or("");
        QCOMPARE(note_lines(content), std::size_t(2));
        QVERIFY2(status_of(*w).endsWith(QStringLiteral("（見つからなかった語: 1 → ") +
                                        QString::fromStdString(not_found_path(path)) + QStringLiteral("）")),
                 qPrintable(status_of(*w)));
        QCOMPARE(home->read("cards.txt.notfound.txt").value_or(""), std::string("рука\n"));
        // Making cards is not looking words up.
        QCOMPARE(counts(), before);
    }

    void cancel_stops_between_words() {
        auto w = open_window();
        HistoryDialog* dialog = w->library().history_dialog();
        services->gate.close();
        dialog->export_words();
        QTRY_COMPARE(services->gate.waiting(), 1);
        QProgressDialog* progress = w->library().flashcards().progress();
        QVERIFY(progress && progress->isVisible());
        QTRY_VERIFY(progress->labelText().contains(QStringLiteral("долоня")));
        QVERIFY(progress->labelText().contains(QStringLiteral("0/3")));

        // Never two at once.
        dialog->export_words();
        QCOMPARE(asked, 1);

        QPushButton* cancel = nullptr;
        for (QPushButton* b : progress->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("キャンセル")) cancel = b;
        }
        QVERIFY(cancel);
        cancel->click();
        services->gate.open();
        QVERIFY(export_ends(*w));
        QVERIFY(!w->library().flashcards().progress());
        QVERIFY2(status_of(*w).startsWith(QStringLiteral("単語帳の書き出しを中止しました: ")), qPrintable(status_of(*w)));
        // The word under way was finished; the file holds it whole.
        QCOMPARE(services->site.request_count(), 1);
        const std::string content = home->read("cards.txt").value_or("");
        QVERIFY2(content.starts_with(export_header(ExportFormat::Anki)), content.c_str());
        QVERIFY(content.ends_with("\n"));
        QCOMPARE(exported_words(content), std::vector<std::string>{"долоня"});
        QCOMPARE(note_lines(content), std::size_t(1));
    }

    void closing_the_window_mid_export() {
        auto w = open_window();
        services->gate.close();
        w->library().history_dialog()->export_words();
        QTRY_COMPARE(services->gate.waiting(), 1);
        w.reset();
        services->gate.open();
        QVERIFY(workers_end());
        // The request under way was dropped (the site counts it once let
        // through), and the next word was never asked.
        QTRY_COMPARE(services->site.request_count(), 1);
        QTest::qWait(200);
        QCOMPARE(services->site.request_count(), 1);
    }
};

TARVEL_UI_TEST(ExportTest, "export")
#include "export_test.moc"
