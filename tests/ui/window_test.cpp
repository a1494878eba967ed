// The window's controls, their starting state, the settings file and the
// remembered keys (with an in-memory credential store).
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QTextEdit>
#include <QTextFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "fixture.h"
#include "suite.h"
#include "ui/widgets.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

// Checks the main window from outside: its controls are found by object name through child(),
// which ends the whole program if a name is gone, and its settings are read back as the text of
// the file in a temporary home. Where a test needs a settings file or stored keys, it prepares
// them before it builds the window, because they are read during construction. save_settings()
// then copies the controls into the file at once, while work on the key store follows when the
// event loop runs, hence the QTRY_ checks there. describe() and margins() turn a row's layout into
// text that the tables of expected rows can hold.
template <typename T>
T* child(QWidget& w, const char* name) {
    T* found = w.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) qFatal("no control named %s", name);
    return found;
}

// A row of controls, read left to right: "label:…", a control's object
// name (with its width in characters where it has one), "gap:N" for outer
// space and "stretch" for the free space.
QStringList describe(QWidget* frame) {
    // Items come out in the order of the layout. The layout's own spacing() is no item and leaves
    // no trace here, so space between controls shows up just where a spacer was added.
    QStringList out;
    QLayout* layout = frame->layout();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) {
            if (w->objectName().isEmpty()) {
                // Labels are the one kind of widget that may go unnamed in these rows: whatever
                // has no object name is read as a QLabel.
                out << "label:" + qobject_cast<QLabel*>(w)->text();
            } else {
                QString d = w->objectName();
                // A plain QLineEdit fails the second half of the condition, falls through the
                // other branches and is listed by its bare name.
                if (auto* e = qobject_cast<QLineEdit*>(w); e && dynamic_cast<CharLineEdit*>(e)) {
                    d += QStringLiteral("(%1)").arg(dynamic_cast<CharLineEdit*>(e)->chars());
                } else if (auto* b = dynamic_cast<CharButton*>(w)) {
                    d += QStringLiteral("(%1)").arg(b->chars());
                } else if (auto* s = dynamic_cast<FreeSpinBox*>(w)) {
                    d += QStringLiteral("(%1)").arg(s->chars());
                } else if (auto* c = qobject_cast<QComboBox*>(w)) {
                    // For a combo box the width in characters is its minimum contents length, so
                    // the engine list reads "engine_box(28)".
                    d += QStringLiteral("(%1)").arg(c->minimumContentsLength());
                }
                out << d;
            }
        } else if (QSpacerItem* s = item->spacerItem()) {
            // A stretch is a spacer whose horizontal policy may expand; one of fixed width 4 gives
            // "gap:4". Neighbouring spacers are listed one by one, not added up.
            if (s->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) out << "stretch";
            else out << QStringLiteral("gap:%1").arg(s->sizeHint().width());
        }
    }
    return out;
}

// In the order left, top, right, bottom: "8,4,8,0" is a row with 4 pixels above it and none below.
QString margins(QWidget* frame) {
    QMargins m = frame->layout()->contentsMargins();
    return QStringLiteral("%1,%2,%3,%4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom());
}

}  // namespace

// Each test builds its own MainWindow as a local variable, unlike tests that get one from the
// fixture's open_window(), so the window is gone before cleanup() drops the home.
class WindowTest : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void first_start_without_settings() {
        MainWindow w(test_options());
        QCOMPARE(w.windowTitle(), QStringLiteral("ウクライナ語→日本語辞典（slovnyk.ua 変換） v1.0"));
        QCOMPARE(w.pane().zoom().size(), 18);
        QVERIFY(child<QCheckBox>(w, "show_ex")->isChecked());
        QVERIFY(!child<QCheckBox>(w, "keep_orig")->isChecked());
        QVERIFY(child<QCheckBox>(w, "show_ipa")->isChecked());
        QCOMPARE(child<FreeSpinBox>(w, "max_ex")->text_value(), QStringLiteral("0"));
        QCOMPARE(child<QComboBox>(w, "engine_box")->currentText(), QStringLiteral("自動（キーがあればAPIを使用）"));
        QVERIFY(child<QCheckBox>(w, "remember")->isChecked());
        QCOMPARE(child<QLineEdit>(w, "gkey_entry")->text(), QString());
        QCOMPARE(child<QLineEdit>(w, "key_entry")->text(), QString());
        QCOMPARE(child<QLabel>(w, "status")->text(), QString());
        QCOMPARE(child<QLabel>(w, "size_label")->text(), QStringLiteral("文字 18"));
        QVERIFY(child<QPushButton>(w, "btn")->isEnabled());
        QVERIFY(!w.pane().busy());
        QVERIFY(w.pane().view().last_rows().empty());
        QCOMPARE(child<QTextEdit>(w, "txt")->toPlainText(), QString());
        // Starting alone writes the file, and with the text size as its single member; the other
        // settings join it at the first save.
        QCOMPARE(home->settings(), std::string(R"({"font_size": 18})"));

        w.show();
        // There is no focus widget until a window of the program is active, so the check of the
        // focus has to wait for that.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(w, "entry"));
    }

    void rows_of_controls_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("padding");
        QTest::addColumn<QStringList>("controls");

        // Two gaps in a row are two spacers and both count: between "entry(22)" and "btn" lie 4 +
        // 4 = 8 pixels.
        QTest::newRow("search") << "search_row" << "8,8,8,8"
                                << QStringList{"back_btn(2)", "forward_btn(2)", "gap:4", "star_btn(2)", "gap:8",
                                               "label:ウクライナ語:",
                                               "gap:4", "entry(22)", "gap:4", "gap:4", "btn", "gap:4",
                                               "gap:4", "history_btn", "gap:4", "gap:4", "anki_btn", "gap:4",
                                               "gap:4", "screen_btn", "gap:4",
                                               "stretch"};
        QTest::newRow("options") << "options_row" << "8,0,8,0"
                                 << QStringList{"show_ex", "gap:10", "keep_orig", "gap:10", "show_ipa", "gap:10",
                                                "label:例文の最大数(語義ごと, 0=すべて):", "gap:4",
                                                "max_ex(3)", "gap:4", "stretch"};
        QTest::newRow("engine") << "engine_row" << "8,4,8,0"
                                << QStringList{"label:翻訳:", "gap:4", "engine_box(28)", "gap:4",
                                               "gap:10", "remember", "gap:10", "gap:10", "watch_clipboard",
                                               "gap:10", "clipboard_popup", "gap:10", "stretch"};
        QTest::newRow("keys") << "key_row" << "8,4,8,0"
                              << QStringList{"label:Google APIキー:", "gap:4", "gkey_entry(22)",
                                             "gap:12", "label:DeepL APIキー:", "gap:4",
                                             "key_entry(22)", "gap:4", "stretch"};
        // The stretch comes right after the busy mark, which keeps that mark at the left and
        // pushes the size buttons and the save button to the right edge.
        QTest::newRow("bar") << "bar" << "8,4,8,4"
                             << QStringList{"busy_mark", "stretch", "smaller_btn(4)", "gap:4", "size_label",
                                            "gap:4", "bigger_btn(4)", "gap:16", "save_btn"};
        QTest::newRow("status") << "status_row" << "8,0,8,4" << QStringList{"status"};
        // The article, or the start view in its place.
        QTest::newRow("result") << "result_area" << "8,8,8,8" << QStringList{"result_stack"};
    }

    void rows_of_controls() {
        QFETCH(QString, row);
        QFETCH(QString, padding);
        QFETCH(QStringList, controls);

        MainWindow w(test_options());
        // The temporary byte array lives to the end of this statement, long enough for child() to
        // read the name from it.
        QWidget* frame = child<QWidget>(w, row.toLatin1().constData());
        QCOMPARE(margins(frame), padding);
        QCOMPARE(describe(frame), controls);
    }

    void rows_stack_top_to_bottom_and_the_view_takes_the_rest() {
        MainWindow w(test_options());
        // Works for layouts made of widgets alone: a spacer has no widget() to ask for a name.
        auto names = [](QLayout* layout) {
            QStringList order;
            for (int i = 0; i < layout->count(); ++i) order << layout->itemAt(i)->widget()->objectName();
            return order;
        };
        QCOMPARE(names(w.layout()), (QStringList{"tabs"}));
        QLayout* dictionary = child<QWidget>(w, "dictionary_tab")->layout();
        QCOMPARE(names(dictionary), (QStringList{"controls", "status_row", "result_area"}));
        QCOMPARE(names(child<QWidget>(w, "control_rows")->layout()),
                 (QStringList{"search_row", "options_row", "engine_row", "key_row", "bar"}));
        auto* box = qobject_cast<QBoxLayout*>(dictionary);
        // Stretch 0, 0, 1 gives all spare height to the result area; the controls and the status
        // line take what they need.
        QCOMPARE(box->stretch(0), 0);
        QCOMPARE(box->stretch(1), 0);
        QCOMPARE(box->stretch(2), 1);
        // No minimum size: the window can be made as small as one likes.
        w.show();
        // Asked after show(), because a layout sets its window's minimum size when it is
        // activated, not when it is built.
        QCOMPARE(w.minimumSize(), QSize(0, 0));
    }

    void control_texts_and_kinds() {
        MainWindow w(test_options());
        QCOMPARE(child<QPushButton>(w, "btn")->text(), QStringLiteral("検索"));
        QCOMPARE(child<QCheckBox>(w, "show_ex")->text(), QStringLiteral("例文に日本語訳を付ける"));
        QCOMPARE(child<QCheckBox>(w, "keep_orig")->text(), QStringLiteral("語義の原文も併記"));
        QCOMPARE(child<QCheckBox>(w, "show_ipa")->text(), QStringLiteral("発音記号"));
        QCOMPARE(child<QCheckBox>(w, "remember")->text(), QStringLiteral("APIキーを保存"));
        QCOMPARE(child<QPushButton>(w, "save_btn")->text(), QStringLiteral("受信HTMLを保存"));
        QCOMPARE(child<QPushButton>(w, "bigger_btn")->text(), QStringLiteral("A＋"));
        QCOMPARE(child<QPushButton>(w, "smaller_btn")->text(), QStringLiteral("A－"));

        auto* engines = child<QComboBox>(w, "engine_box");
        QStringList names;
        for (int i = 0; i < engines->count(); ++i) names << engines->itemText(i);
        QCOMPARE(names, (QStringList{"自動（キーがあればAPIを使用）", "Google翻訳（無料・キー不要）",
                                     "Google Cloud Translation API", "DeepL API"}));
        QVERIFY(!engines->isEditable());
        // The codes run parallel to the names above: index 2 is "google" and index 3 "deepl".
        // Other tests pick and check engines by these indexes, so a new engine has to go into both
        // lists at the same place.
        QCOMPARE(child<ControlsPanel>(w, "controls")->codes(), (std::vector<std::string>{"auto", "free", "google", "deepl"}));

        for (const char* name : {"gkey_entry", "key_entry"}) {
            auto* e = child<QLineEdit>(w, name);
            QCOMPARE(e->echoMode(), QLineEdit::Password);
            // The masking character comes from the widget's style and not from the entry, so the
            // style is asked; U+2022 is the bullet.
            QCOMPARE(e->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, e), 0x2022);
        }

        auto* txt = child<QTextEdit>(w, "txt");
        QVERIFY(txt->isReadOnly());
        QCOMPARE(txt->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        QCOMPARE(txt->verticalScrollBar()->objectName(), QStringLiteral("sb"));
        // With the bar in view at any length, the width left for text doesn't change as an article
        // grows, and its lines needn't be wrapped again.
        QCOMPARE(txt->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The padding is part of the document, as margins of its root frame, so it scrolls with
        // the text.
        QTextFrameFormat padding = txt->document()->rootFrame()->frameFormat();
        QCOMPARE(padding.leftMargin(), 10.0);
        QCOMPARE(padding.rightMargin(), 10.0);
        QCOMPARE(padding.topMargin(), 8.0);
        QCOMPARE(padding.bottomMargin(), 8.0);
    }

    void text_fonts() {
        home->write_settings(R"({"font_size": 20})");
        MainWindow w(test_options());
        const TextFonts& f = w.pane().zoom().fonts();
        const QString uk = QStringLiteral("Noto Sans");
        const QString jp = QStringLiteral("Noto Sans CJK JP");
        struct Want {
            const QFont* font;
            QString family;
            int points;
            bool bold;
            bool italic;
        };
        // At text size 20 the head font is 24 and the small one 17, while the rest keep 20. The
        // pointers lead into the fonts held by the window's zoom and are good while the window
        // lives.
        const Want wants[] = {{&f.body_font, uk, 20, false, false}, {&f.uk_bold, uk, 20, true, false},
                              {&f.num_font, uk, 20, false, true},   {&f.head_font, uk, 24, true, false},
                              {&f.jp_font, jp, 20, false, false},   {&f.small_font, uk, 17, false, false},
                              {&f.jp_bold, jp, 20, true, false},    {&f.entry_font, uk, 20, false, false}};
        for (const Want& want : wants) {
            QCOMPARE(want.font->family(), want.family);
            if (want.family == uk) {
                // The order of the families counts: Qt takes a later one for the characters that
                // those before it lack.
                QCOMPARE(want.font->families(),
                         (QStringList{uk, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Serif")}));
            }
            QCOMPARE(want.font->pointSize(), want.points);
            QCOMPARE(want.font->bold(), want.bold);
            QCOMPARE(want.font->italic(), want.italic);
        }
        // The table above covers the fonts as computed; these two lines make sure that the entry
        // and the article were really given them.
        QCOMPARE(child<QLineEdit>(w, "entry")->font(), f.entry_font);
        QCOMPARE(child<QTextEdit>(w, "txt")->document()->defaultFont(), f.body_font);
        // A null name in the list stands for the application's default font. The interface font
        // grows more slowly than the text: 14 points at text size 20.
        for (const char* name : UI_FONT_CLASSES) {
            QCOMPARE((name ? QApplication::font(name) : QApplication::font()).pointSize(), 14);
        }
    }

    void controls_fit_the_first_window_size() {
        // At the first size and text size no row of controls needs scrolling
        // sideways: every button is in sight.
        MainWindow w(test_options());
        w.resize(1000, 780);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* controls = child<QScrollArea>(w, "controls");
        // The contents of the scroll area get their width from the layout, which may come after
        // the window is exposed.
        QTRY_VERIFY(controls->widget()->width() > 0);
        // The minimum width is the one compared, since it decides whether the area has to scroll;
        // both numbers are printed when it doesn't fit.
        QVERIFY2(controls->widget()->minimumWidth() <= controls->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(controls->widget()->minimumWidth())
                                .arg(controls->viewport()->width())));
        QVERIFY(!controls->horizontalScrollBar()->isVisible());
    }

    void status_line_readable_in_full() {
        MainWindow w(test_options());
        w.resize(1000, 780);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* status = child<QLabel>(w, "status");
        QString text = QStringLiteral("エラー: 「долоня」を検索できませんでした（サイトに接続できません）。"
                                      "詳細は tarvel_ja_error.log を参照してください。") + QString(80, QChar(u'あ'));
        w.pane().status_line().set_text(text);
        // Lets the layout take in the new text. The 16 allowed below is the status row's own left
        // and right margin, 8 + 8, so in a window 1000 wide the label must reach 984.
        QApplication::processEvents();
        // As wide as the window, and tall enough for every line of it.
        QVERIFY2(status->width() >= w.width() - 16, qPrintable(QString::number(status->width())));
        // A wrapped label's height depends on its width, so it can settle a pass later than the
        // text; hence the retry.
        QTRY_VERIFY2(
            status->height() >= status->heightForWidth(status->width()),
            qPrintable(QStringLiteral("%1 < %2").arg(status->height()).arg(status->heightForWidth(status->width()))));
        // Wraps the text anew in a box too tall to cut it off. A piece with no place to break
        // would make the result wider than the label.
        QVERIFY(status->fontMetrics().boundingRect(QRect(0, 0, status->width(), 10000),
                                                   Qt::TextWordWrap, text).width() <= status->width());
        QCOMPARE(status->toolTip(), text);
    }

    void article_is_read_only_and_tab_moves_on() {
        MainWindow w(test_options());
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* txt = child<QTextEdit>(w, "txt");
        w.pane().view().show({{RowKind::Def, {{SpanKind::Ja, "手のひら"}}, {}}});
        txt->setFocus();
        QCOMPARE(QApplication::focusWidget(), txt);
        // Typing and Delete must leave the text alone, and Tab must move the focus on rather than
        // put a tab into the article; the text is compared after all three.
        QTest::keyClicks(txt, "abc");
        QTest::keyClick(txt, Qt::Key_Delete);
        QTest::keyClick(txt, Qt::Key_Tab);
        QCOMPARE(txt->toPlainText(), QStringLiteral("手のひら\n"));
        QVERIFY(QApplication::focusWidget() != txt);
        // Still selectable and copyable.
        QVERIFY(txt->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(txt->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    }

    void size_buttons_stay_put() {
        MainWindow w(test_options());
        w.resize(1000, 780);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* bigger = child<QWidget>(w, "bigger_btn");
        auto* smaller = child<QWidget>(w, "smaller_btn");
        // Filled at the first size, 10, then used as the place that the buttons must keep at the
        // four others.
        std::optional<QPoint> first_bigger, first_smaller;
        // Sizes whose interface font is the same: only the label's text changes.
        for (int n : {10, 11, 12, 13, 14}) {
            w.pane().zoom().set_size(n);
            QApplication::processEvents();
            // Guards the premise of the loop: should one of these sizes get another interface
            // font, the buttons could move for that reason alone.
            QCOMPARE(ui_font_size(n), 10);
            if (!first_bigger) {
                first_bigger = bigger->pos();
                first_smaller = smaller->pos();
            }
            QCOMPARE(bigger->pos(), *first_bigger);
            QCOMPARE(smaller->pos(), *first_smaller);
            auto* label = child<QLabel>(w, "size_label");
            // The label reserves room for its text at 40, the largest size, whatever it shows now;
            // otherwise a wider number would push the buttons.
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(QStringLiteral("文字 40")));
        }
    }

    void large_sizes_and_narrow_windows_keep_controls_whole_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QSize>("window");
        QTest::newRow("30, default window") << 30 << QSize(1000, 780);
        QTest::newRow("40, default window") << 40 << QSize(1000, 780);
        QTest::newRow("18, narrow") << 18 << QSize(420, 600);
        // The hardest case: the largest text in a window 400 high, where the article must still
        // get 200 pixels.
        QTest::newRow("40, narrow and low") << 40 << QSize(420, 400);
    }

    void large_sizes_and_narrow_windows_keep_controls_whole() {
        QFETCH(int, size);
        QFETCH(QSize, window);
        MainWindow w(test_options());
        w.resize(window);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The size is changed with the window already on screen, so the rows have to be laid out
        // again, not just built right the first time.
        w.pane().zoom().set_size(size);
        w.pane().status_line().set_text(QStringLiteral("「пролітати」は見つかりませんでした（語形が違う、またはページの形式が想定と違う可能性。"
                                    "「受信HTMLを保存」で保存したページを確認できます）"));
        // The new size may need several rounds of layout; 50 ms of running events lets them finish
        // before sizes are read.
        QTest::qWait(50);
        QApplication::processEvents();

        // Every control keeps the size its text needs; none is squeezed.
        for (QWidget* c : child<QWidget>(w, "control_rows")->findChildren<QWidget*>()) {
            // Qt's own parts of a control (a spin box's entry) follow their control.
            if (!c->isVisibleTo(&w) || c->objectName().startsWith(QStringLiteral("qt_")) ||
                qobject_cast<QLabel*>(c) == child<QLabel>(w, "status")) {
                continue;
            }
            // Left are the kinds that show text of their own. Containers such as the rows
            // themselves are passed over, as are any other kinds.
            if (!qobject_cast<QAbstractButton*>(c) && !qobject_cast<QLabel*>(c) && !qobject_cast<QLineEdit*>(c) &&
                !qobject_cast<QComboBox*>(c)) {
                continue;
            }
            // minimumSizeHint() follows the current font and text, so it has grown along with the
            // size set above.
            QSize need = c->minimumSizeHint();
            QVERIFY2(c->width() >= need.width() && c->height() >= need.height(),
                     qPrintable(QStringLiteral("%1 %2x%3 < %4x%5")
                                    .arg(c->objectName().isEmpty() ? c->metaObject()->className() : c->objectName())
                                    .arg(c->width())
                                    .arg(c->height())
                                    .arg(need.width())
                                    .arg(need.height())));
        }
        // The status wraps within the window, however wide the controls.
        auto* status = child<QLabel>(w, "status");
        // The right edge is translated into the window's coordinates, since the label's own x
        // counts from its parent.
        QVERIFY2(status->mapTo(&w, QPoint(status->width(), 0)).x() <= w.width(),
                 qPrintable(QString::number(status->mapTo(&w, QPoint(status->width(), 0)).x())));
        // The article keeps at least half of the window.
        auto* area = child<QWidget>(w, "result_area");
        // Whole-number half: 390 of 780, 300 of 600, 200 of 400.
        QVERIFY2(area->height() >= w.height() / 2, qPrintable(QString::number(area->height())));
    }

    void key_entries_follow_a_dark_palette() {
        QPalette old = QApplication::palette();
        QPalette dark = old;
        dark.setColor(QPalette::Base, QColor("#1e1e1e"));
        dark.setColor(QPalette::Text, QColor("#e8e8e8"));
        dark.setColor(QPalette::Window, QColor("#2d2d2d"));
        dark.setColor(QPalette::WindowText, QColor("#e8e8e8"));
        // Set before the window is built, so this is about starting in a dark theme; changing it
        // under an open window is the next test.
        QApplication::setPalette(dark);
        {
            // The inner block ends the window's life before the old palette comes back.
            MainWindow w(test_options());
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            for (const char* name : {"gkey_entry", "key_entry"}) {
                auto* e = child<QLineEdit>(w, name);
                QImage image = e->grab().toImage();
                // The entry is empty, so the pixel in its middle is background and not part of a
                // character.
                QColor inside = image.pixelColor(image.width() / 2, image.height() / 2);
                // The dark base #1e1e1e has a lightness of 30 / 255, about 0.12, well under the
                // limit; a light field would be far above it.
                QVERIFY2(inside.lightnessF() < 0.3, qPrintable(QStringLiteral("%1: %2").arg(name, inside.name())));
                QCOMPARE(e->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, e), 0x2022);
            }
        }
        QApplication::setPalette(old);
    }

    void theme_change_recolours_the_article() {
        MainWindow w(test_options());
        w.show();
        w.pane().view().show({{RowKind::Def, {{SpanKind::Ja, "手のひら"}}, {}}});
        auto colour = [&] {
            QTextCursor c(child<QTextEdit>(w, "txt")->document());
            // A cursor's charFormat() is that of the character before it, so position 1 reads the
            // first character of the article.
            c.setPosition(1);
            return c.charFormat().foreground().color();
        };
        QCOMPARE(colour(), QColor("#0b6b3a"));
        QPalette old = QApplication::palette();
        QPalette dark = old;
        dark.setColor(QPalette::Base, QColor("#1e1e1e"));
        dark.setColor(QPalette::Text, QColor("#e8e8e8"));
        dark.setColor(QPalette::Window, QColor("#2d2d2d"));
        QApplication::setPalette(dark);
        QApplication::processEvents();
        // Kept in a variable and compared after the old palette is back: QCOMPARE leaves the
        // function when it doesn't match, and the dark palette would stay for the tests that
        // follow.
        QColor in_dark = colour();
        QApplication::setPalette(old);
        QApplication::processEvents();
        QCOMPARE(in_dark, QColor("#74d39c"));
        // The way back counts too: the article returns to its first colour without being shown
        // again.
        QCOMPARE(colour(), QColor("#0b6b3a"));
    }

    void window_size_from_the_screen_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        // The three rows fit 60 pixels less than the screen's width and 120 less than its height,
        // at most 1000 by 780: 1280x720 is capped in width and gives 720 - 120 = 600 in height,
        // 800x600 gives 740 by 480, and 1920x1080 meets both caps.
        QTest::newRow("1280x720") << QSize(1280, 720) << QSize(1000, 600);
        QTest::newRow("800x600") << QSize(800, 600) << QSize(740, 480);
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(1000, 780);
    }

    void window_size_from_the_screen() {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QCOMPARE(initial_window_size(screen), window);
        WindowOptions options = test_options();
        // The size given here is used in place of the real screen's, so the result is the same on
        // any desktop.
        options.screen = screen;
        MainWindow w(options);
        QCOMPARE(w.size(), window);
        QCOMPARE(w.pos(), QPoint(20, 20));
    }

    void settings_at_start_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("show_ex");
        QTest::addColumn<bool>("keep_orig");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QString>("max_ex");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("after_start");

        // Sizes outside 10 to 40 are brought to the nearer end, and the corrected number is
        // written back at the start.
        QTest::newRow("too large") << R"({"font_size": 100})" << 40 << true << false << true << "0" << 0
                                   << R"({"font_size": 40})";
        QTest::newRow("too small") << R"({"font_size": 3})" << 10 << true << false << true << "0" << 0
                                   << R"({"font_size": 10})";
        // The fraction is cut off, not rounded: 20.9 becomes 20.
        QTest::newRow("fraction") << R"({"font_size": 20.9})" << 20 << true << false << true << "0" << 0
                                  << R"({"font_size": 20})";
        // A value of the wrong kind counts as the default, 18 or 0. The text size is replaced in
        // the file, but the odd max_examples stays there untouched.
        QTest::newRow("not a number") << R"({"font_size": "big", "max_examples": [1]})" << 18 << true
                                      << false << true << "0" << 0
                                      << R"({"font_size": 18, "max_examples": [1]})";
        // Numbers written as text are understood: "24" gives 24 and "7.9" gives 7. In the file
        // only the size turns into a number at the start.
        QTest::newRow("number as text") << R"({"font_size": "24", "max_examples": "7.9"})" << 24 << true
                                        << false << true << "7" << 0
                                        << R"({"font_size": 24, "max_examples": "7.9"})";
        // Valid JSON but no object, so there are no members to keep; the file becomes a new object
        // with the default size.
        QTest::newRow("array") << "[1, 2, 3]" << 18 << true << false << true << "0" << 0
                               << R"({"font_size": 18})";
        QTest::newRow("not json") << "{font_size: 20" << 18 << true << false << true << "0" << 0
                                  << R"({"font_size": 18})";
        // An unknown engine shows as the first entry, automatic, yet its name stays in the file
        // until a save.
        QTest::newRow("unknown engine")
            << R"({"engine": "babel", "font_size": 18})" << 18 << true << false << true << "0" << 0
            << R"({"engine": "babel", "font_size": 18})";
        // The box shows 75 as it stands in the file, although a save would limit it to 50. The
        // size, missing here, is added after the members already present.
        QTest::newRow("engine and spin box shown unclamped")
            << R"({"engine": "deepl", "max_examples": 75})" << 18 << true << false << true << "75" << 3
            << R"({"engine": "deepl", "max_examples": 75, "font_size": 18})";
        // A member that is present but empty, zero or null means false, which differs from a
        // missing one: without them show_ex and remember would start checked.
        QTest::newRow("falsy values")
            << R"({"translate_examples": 0, "show_original": "", "remember_keys": null})" << 18 << false
            << false << false << "0" << 0
            << R"({"translate_examples": 0, "show_original": "", "remember_keys": null, "font_size": 18})";
        QTest::newRow("empty containers are false")
            << R"({"translate_examples": [], "remember_keys": {}})" << 18 << false << false << false << "0"
            << 0 << R"({"translate_examples": [], "remember_keys": {}, "font_size": 18})";
        // What counts is being non-empty or non-zero, not the meaning: the text "no" is true, and
        // so is a list whose one element is 0.
        QTest::newRow("truthy values")
            << R"({"translate_examples": "no", "show_original": 2, "remember_keys": [0]})" << 18 << true
            << true << true << "0" << 0
            << R"({"translate_examples": "no", "show_original": 2, "remember_keys": [0], "font_size": 18})";
    }

    void settings_at_start() {
        QFETCH(QString, file);
        QFETCH(int, size);
        QFETCH(bool, show_ex);
        QFETCH(bool, keep_orig);
        QFETCH(bool, remember);
        QFETCH(QString, max_ex);
        QFETCH(int, engine);
        QFETCH(QString, after_start);

        home->write_settings(file.toStdString());
        MainWindow w(test_options());
        QCOMPARE(w.pane().zoom().size(), size);
        QCOMPARE(child<QLabel>(w, "size_label")->text(), QStringLiteral("文字 %1").arg(size));
        QCOMPARE(child<QCheckBox>(w, "show_ex")->isChecked(), show_ex);
        QCOMPARE(child<QCheckBox>(w, "keep_orig")->isChecked(), keep_orig);
        QCOMPARE(child<QCheckBox>(w, "remember")->isChecked(), remember);
        QCOMPARE(child<FreeSpinBox>(w, "max_ex")->text_value(), max_ex);
        QCOMPARE(child<QComboBox>(w, "engine_box")->currentIndex(), engine);
        // Compared as text, so the order of members and the spacing count as well.
        QCOMPARE(QString::fromStdString(home->settings()), after_start);
    }

    void first_search_settings_in_order() {
        MainWindow w(test_options());
        w.save_settings();
        // Adjacent raw strings join into one. The size comes first because the start wrote it
        // before the save added the others, in this fixed order.
        QCOMPARE(home->settings(), std::string(R"({"font_size": 18, "engine": "auto", "translate_examples": true, )"
                                               R"("show_original": false, "remember_keys": true, "max_examples": 0, )"
                                               R"("show_ipa": true})"));
    }

    void controls_copied_into_the_file() {
        home->write_settings(R"({"zeta": "ліс", "engine": "babel", "font_size": 18})");
        MainWindow w(test_options());
        child<QCheckBox>(w, "show_ex")->setChecked(false);
        child<QCheckBox>(w, "keep_orig")->setChecked(true);
        child<QCheckBox>(w, "show_ipa")->setChecked(false);
        // Index 2 is the Cloud API, saved under its code "google".
        child<QComboBox>(w, "engine_box")->setCurrentIndex(2);
        child<FreeSpinBox>(w, "max_ex")->set_text_value("5");
        // Nothing is written until a search starts.
        QCOMPARE(home->settings(), std::string(R"({"zeta": "ліс", "engine": "babel", "font_size": 18})"));
        w.save_settings();
        // Known members are changed where they stand and missing ones added at the end: "babel"
        // gives way to "google" between zeta and font_size.
        QCOMPARE(home->settings(),
                 std::string(R"({"zeta": "ліс", "engine": "google", "font_size": 18, "translate_examples": false, )"
                             R"("show_original": true, "remember_keys": true, "max_examples": 5, "show_ipa": false})"));
    }

    void spin_box_text_saved_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("abc") << "abc" << 0;
        // Stored values are kept within 0 to 50, so 75 is saved as 50 and -3 as 0.
        QTest::newRow("75") << "75" << 50;
        QTest::newRow("-3") << "-3" << 0;
        QTest::newRow("7.9") << "7.9" << 7;
        QTest::newRow("blank") << "" << 0;
        QTest::newRow("spaces") << " 12 " << 12;
        // Infinity isn't taken as the largest number allowed: it is stored as 0, like text that is
        // no number.
        QTest::newRow("inf") << "inf" << 0;
    }

    void spin_box_text_saved() {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        MainWindow w(test_options());
        auto* spin = child<FreeSpinBox>(w, "max_ex");
        spin->set_text_value(typed);
        w.save_settings();
        // The limit applies to the stored number alone, so box and settings may differ after a
        // save: "75" stays in the box with 50 stored.
        QCOMPARE(w.settings().max_examples, stored);
        // The box keeps what the user typed.
        QCOMPARE(spin->text_value(), typed);
    }

    void spin_box_typing_and_arrows() {
        MainWindow w(test_options());
        auto* spin = child<FreeSpinBox>(w, "max_ex");
        // Emptied first, so that the keys typed next make up the whole text; the box takes letters
        // too.
        spin->set_text_value("");
        QTest::keyClicks(spin, "abc");
        QCOMPARE(spin->text_value(), QStringLiteral("abc"));
        spin->set_text_value("49");
        spin->stepBy(1);
        QCOMPARE(spin->text_value(), QStringLiteral("50"));
        // The arrows do keep to the range that typing may leave: a step up from 50 stays at 50,
        // and one down from 0 at 0.
        spin->stepBy(1);
        QCOMPARE(spin->text_value(), QStringLiteral("50"));
        spin->set_text_value("0");
        spin->stepBy(-1);
        QCOMPARE(spin->text_value(), QStringLiteral("0"));
    }

    void unknown_member_survives_every_write() {
        home->write_settings(R"({"added_by_hand": {"a": [1, "б"]}, "font_size": 18})");
        MainWindow w(test_options());
        w.save_settings();
        // Two steps up from 18 give 20. The save after it writes the file again over members
        // already there, and the unknown one, nested list included, must come through that as
        // well.
        w.pane().zoom().step(2);
        w.save_settings();
        QCOMPARE(home->settings(),
                 std::string(R"({"added_by_hand": {"a": [1, "б"]}, "font_size": 20, "engine": "auto", )"
                             R"("translate_examples": true, "show_original": false, "remember_keys": true, )"
                             R"("max_examples": 0, "show_ipa": true})"));
    }

    void unreadable_settings_are_moved_aside() {
        // A folder where the settings file belongs is kept under another name.
        QDir(QString::fromStdString(home->path(""))).mkpath(".tarvel_ja.json/inside");
        MainWindow w(test_options());
        // Cleared so that the check further down sees what the save says and nothing left from the
        // start.
        child<QLabel>(w, "status")->clear();
        w.save_settings();
        QCOMPARE(w.settings().font_size, 18);
        QCOMPARE(child<QLabel>(w, "status")->text(), QString());
        // A proper file now stands at the old path, which a folder of that name would have
        // prevented.
        QCOMPARE(Conf::parse(home->settings())["engine"], "auto");
        // Moved once, by the start or the save, but not by both; the folder keeps its contents
        // under the new name.
        QCOMPARE(moved_aside_files(home->settings_path()).size(), std::size_t{1});
        QVERIFY(QDir(QString::fromStdString(moved_aside_files(home->settings_path())[0] + "/inside")).exists());
    }

    void failed_settings_write_is_said_in_the_status_line() {
        MainWindow w(test_options());
        const QByteArray real_home = qgetenv("HOME");
        // Changed after the window is built, so the start still works in the test's home and it is
        // the save that meets a folder that doesn't exist.
        qputenv("HOME", "/nonexistent/tarvel-home");
        w.save_settings();
        // Put back before the checks, which leave the function when they don't hold.
        qputenv("HOME", real_home);
        QVERIFY2(child<QLabel>(w, "status")->text().startsWith(QStringLiteral("エラー: 設定を保存できませんでした: ")),
                 qPrintable(child<QLabel>(w, "status")->text()));
        QVERIFY(w.settings().engine == Engine::Auto);
    }

    void keys_from_the_store_before_the_file() {
        auto keys = std::make_shared<MemoryKeyStore>();
        // The store holds one key and the file both, so one run covers the two cases: DeepL's
        // comes from the store over the file's, and Google's falls back to the file.
        keys->entries = {{"deepl_key", "D-store"}};
        home->write_settings(R"({"google_key": "G-file", "deepl_key": "D-file"})");
        MainWindow w(test_options(keys));
        QCOMPARE(child<QLineEdit>(w, "gkey_entry")->text(), QStringLiteral("G-file"));
        QCOMPARE(child<QLineEdit>(w, "key_entry")->text(), QStringLiteral("D-store"));
    }

    void keys_from_the_file_move_to_the_store() {
        auto keys = std::make_shared<MemoryKeyStore>();
        // The spaces are deliberate: the entry shows the key as the file has it, while the store
        // receives it trimmed.
        home->write_settings(R"({"google_key": " G-file ", "font_size": 18})");
        MainWindow w(test_options(keys));
        QCOMPARE(child<QLineEdit>(w, "gkey_entry")->text(), QStringLiteral(" G-file "));
        child<QLineEdit>(w, "key_entry")->setText("D-typed");
        w.save_settings();
        QTRY_COMPARE(keys->entries,
                     (std::map<std::string, std::string>{{"google_key", "G-file"}, {"deepl_key", "D-typed"}}));
        // The file loses its keys once the store has taken them, which happens after
        // save_settings() has returned.
        QTRY_VERIFY(!w.settings().has_file_keys());
        // The closing quote is part of the search: it matches "google_key" and "deepl_key" but not
        // "remember_keys", which is still in the file.
        QVERIFY(home->settings().find("key\"") == std::string::npos);
    }

    void empty_key_entry_removes_its_entry() {
        auto keys = std::make_shared<MemoryKeyStore>();
        keys->entries = {{"google_key", "G"}, {"deepl_key", "D"}};
        MainWindow w(test_options(keys));
        // Spaces alone count as empty after trimming, so DeepL's entry is removed from the store;
        // Google's, unchanged, stays.
        child<QLineEdit>(w, "key_entry")->setText("   ");
        w.save_settings();
        QTRY_COMPARE(keys->entries, (std::map<std::string, std::string>{{"google_key", "G"}}));
    }

    void keys_not_remembered() {
        auto keys = std::make_shared<MemoryKeyStore>();
        keys->entries = {{"google_key", "G"}};
        // One key waits in the store and one in the file, so that a save with remembering off has
        // to clear both places.
        home->write_settings(R"({"deepl_key": "D-file", "remember_keys": false})");
        MainWindow w(test_options(keys));
        QVERIFY(!child<QCheckBox>(w, "remember")->isChecked());
        w.save_settings();
        QTRY_VERIFY(keys->entries.empty());
        QVERIFY(w.settings().deepl_key.empty());
        // The entries keep their text for the rest of the run.
        QCOMPARE(child<QLineEdit>(w, "gkey_entry")->text(), QStringLiteral("G"));
        QCOMPARE(child<QLineEdit>(w, "key_entry")->text(), QStringLiteral("D-file"));
        // The deepl_key member is gone, not left empty, and remember_keys, which came after it,
        // now leads.
        QCOMPARE(home->settings(),
                 std::string(R"({"remember_keys": false, "font_size": 18, "engine": "auto", )"
                             R"("translate_examples": true, "show_original": false, "max_examples": 0, "show_ipa": true})"));
    }

    void store_that_refuses_keeps_keys_out_of_the_file() {
        auto keys = std::make_shared<MemoryKeyStore>();
        // The store turns down what it is asked to keep; the file must not become the substitute
        // for it.
        keys->refuse = true;
        home->write_settings(R"({"google_key": "G-old"})");
        MainWindow w(test_options(keys));
        QCOMPARE(child<QLineEdit>(w, "gkey_entry")->text(), QStringLiteral("G-old"));
        child<QLineEdit>(w, "key_entry")->setText("D-new");
        w.save_settings();
        // The old member stays as it was; the new key is written nowhere.
        QCOMPARE(w.settings().google_key, std::string("G-old"));
        // Looked for right after the save, before the store has even been asked, so the key isn't
        // in the file for a short while either.
        QVERIFY(home->settings().find("D-new") == std::string::npos);
        QVERIFY(w.settings().deepl_key.empty());
        QTRY_COMPARE(child<QLabel>(w, "status")->text(), QStringLiteral("APIキーを保存できませんでした（キーリング）"));
        // Read again now that the refusal is known: the old key in the file is its last stored
        // copy and goes only when the store has accepted it.
        QCOMPARE(w.settings().google_key, std::string("G-old"));
    }

    void keys_stored_only_when_changed() {
        auto keys = std::make_shared<MemoryKeyStore>();
        keys->entries = {{"google_key", "G"}};
        MainWindow w(test_options(keys));
        for (int i = 0; i < 3; ++i) w.save_settings();
        // Store work is put off to the event loop, so without this the zeros below would prove
        // nothing.
        QCoreApplication::processEvents();
        QCOMPARE(keys->writes, 0);
        QCOMPARE(keys->removes, 0);

        child<QLineEdit>(w, "key_entry")->setText("D");
        // Three saves before the loop runs must lead to a single write, and for the changed key
        // alone: the total of 1 below leaves no room for writing Google's again.
        for (int i = 0; i < 3; ++i) w.save_settings();
        // Not while saving: once the event loop runs again.
        QCOMPARE(keys->writes, 0);
        QTRY_COMPARE(keys->entries, (std::map<std::string, std::string>{{"google_key", "G"}, {"deepl_key", "D"}}));
        QCoreApplication::processEvents();
        QCOMPARE(keys->writes, 1);
    }

    void refused_key_said_once_and_kept_for_the_session() {
        auto keys = std::make_shared<MemoryKeyStore>();
        keys->refuse = true;
        MainWindow w(test_options(keys));
        auto* status = child<QLabel>(w, "status");
        child<QLineEdit>(w, "gkey_entry")->setText("G-typed");
        w.save_settings();
        QTRY_COMPARE(status->text(), QStringLiteral("APIキーを保存できませんでした（キーリング）"));
        // Emptied so that a second message, should one come, can be seen.
        w.pane().status_line().set_text(QString());
        // Not asked again for the same key; a new key is tried once more,
        // but its failure is not said a second time.
        w.save_settings();
        QCoreApplication::processEvents();
        // The counter includes refused attempts: it stands at 1 although the store has kept
        // nothing.
        QCOMPARE(keys->writes, 1);
        child<QLineEdit>(w, "gkey_entry")->setText("G-other");
        w.save_settings();
        QTRY_COMPARE(keys->writes, 2);
        QCoreApplication::processEvents();
        QCOMPARE(status->text(), QString());
        // Searches take the key from the session, so it works until the window closes even though
        // it was stored nowhere.
        QCOMPARE(QString::fromStdString(w.search_options().translation.google_key), QStringLiteral("G-other"));
    }
};

// The name is the one given to the test program to run this class; main builds the test object at
// that point, not at registration.
TARVEL_UI_TEST(WindowTest, "window")
#include "window_test.moc"
