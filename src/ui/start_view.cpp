/*
 * Builds the page of links shown while a result view is empty, and turns clicks on it into
 * signals. start_lists reads words and texts from the library, and start_html numbers the words of
 * both word lists in one run. StartView keeps the lists its page was made from, so that follow can
 * turn a number back into a word. with_start_view stacks the page with the result view and swaps
 * them as the result's document empties or fills.
 */
#include "ui/start_view.h"

#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include "app/error_log.h"
#include "app/library.h"
#include "app/reader_library.h"

namespace tarvel {

namespace {

const QString WORD_GAP = QStringLiteral("　");

QString escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// A section's heading and its links in one paragraph, or a line saying there are none yet.
QString section(const QString& heading, const QStringList& links, const QString& none, const QString& between) {
    QString html = QStringLiteral("<h3>") + heading + QStringLiteral("</h3><p>");
    html += links.isEmpty() ? QStringLiteral("<i>") + none + QStringLiteral("</i>") : links.join(between);
    return html + QStringLiteral("</p>");
}

// Numbering starts at `first`, so two lists can share one run: after 3 history words the starred
// ones begin at word:3.
QStringList word_links(const std::vector<std::string>& words, std::size_t first) {
    QStringList links;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The number goes in first; a word that itself holds "%1" is inserted last and so is not
        // taken for a place marker.
        links << QStringLiteral("<a href=\"word:%1\">%2</a>").arg(first + i).arg(escaped(words[i]));
    }
    return links;
}

}  // namespace

StartLists start_lists(Library* library) {
    StartLists lists;
    if (!library) return lists;
    for (const HistoryEntry& e : library->history(HistoryOrder::Recent, START_HISTORY_WORDS)) {
        lists.history.push_back(e.word);
    }
    for (const HistoryEntry& e : library->history(HistoryOrder::Recent, 0, HistoryFilter::Starred)) {
        lists.starred.push_back(e.word);
    }
    for (const SavedText& t : ReaderLibrary(*library).texts(START_TEXTS)) lists.texts.emplace_back(t.id, t.title);
    return lists;
}

QString start_html(const StartLists& lists) {
    QString html = QStringLiteral(
        "<h2>ウクライナ語の単語を引く</h2>"
        "<p>上の欄に単語を入力して Enter を押すと、意味・文法・語形変化を表示します。"
        "変化した形（рукою など）でも、強勢記号なしでも引けます。</p>"
        "<h3>ほかのアプリから引く（ポップアップ）</h3>"
        "<p>ほかのアプリで単語を選択してショートカットキーを押すと、その場にポップアップで"
        "表示します。デスクトップの設定（キーボードのショートカット）で、好きなキーに次の"
        "コマンドを割り当ててください:<br><code>tarvel-ja --popup --selection</code></p>");
    html += section(QStringLiteral("最近引いた単語"), word_links(lists.history, 0), QStringLiteral("まだありません"),
                    WORD_GAP);
    // The offset has to be the history's length, since follow subtracts that same length to find a
    // starred word.
    html += section(QStringLiteral("★ 星を付けた単語"), word_links(lists.starred, lists.history.size()),
                    QStringLiteral("まだありません（結果の ★ で付けられます）"), WORD_GAP);
    QStringList texts;
    for (const auto& [id, title] : lists.texts) {
        texts << QStringLiteral("<a href=\"text:%1\">%2</a>").arg(id).arg(escaped(title));
    }
    html += section(QStringLiteral("最近読んだ文章（文章タブで開きます）"), texts, QStringLiteral("まだありません"),
                    QStringLiteral("<br>"));
    return html;
}

StartView::StartView(std::shared_ptr<Library> library, QWidget* parent)
    : QTextBrowser(parent), library_(std::move(library)) {
    setObjectName(QStringLiteral("start_view"));
    // The browser must not load the link itself: "word:3" is no page, and a click should only
    // reach follow.
    setOpenLinks(false);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextBrowser::anchorClicked, this, &StartView::follow);
    reload();
}

void StartView::reload() {
    try {
        lists_ = start_lists(library_.get());
    } catch (const std::exception& e) {
        // The start view is a help, not a place for the library's failures:
        // the lists stay empty, the failure goes to the error log.
        append_log_line("start view: " + failure_text(e));
        // A throw in start_lists leaves lists_ as it was, so it is emptied here; page and numbers
        // then agree.
        lists_ = {};
    }
    setHtml(start_html(lists_));
}

// Reads the number after the scheme and drops a link without one. With 10 history words and 3
// starred, "word:12" is past the history, so 12 - 10 = 2 picks the third starred word; "word:13"
// is out of range and ignored.
void StartView::follow(const QUrl& link) {
    const QString kind = link.scheme();
    bool ok = false;
    const qlonglong n = link.path().toLongLong(&ok);
    if (!ok) return;
    if (kind == QStringLiteral("text")) {
        emit open_text_requested(n);
        return;
    }
    const auto i = static_cast<std::size_t>(n);
    const std::size_t h = lists_.history.size();
    if (kind != QStringLiteral("word") || n < 0 || i >= h + lists_.starred.size()) return;
    emit look_up_requested(QString::fromStdString(i < h ? lists_.history[i] : lists_.starred[i - h]));
}

// The stack takes ownership of both widgets and has no parent yet, so the caller must place it.
// The swap listens to the document `txt` has now; giving `txt` another document later would leave
// the stack deaf to its changes.
QWidget* with_start_view(QTextEdit* txt, StartView* start) {
    auto* stack = new QStackedWidget;
    stack->setObjectName(QStringLiteral("result_stack"));
    stack->addWidget(txt);
    stack->addWidget(start);
    auto follow = [txt, start, stack] {
        QWidget* wanted = txt->document()->isEmpty() ? static_cast<QWidget*>(start) : txt;
        // The document signals every edit, so this avoids reloading the lists when the right page
        // is up already.
        if (stack->currentWidget() == wanted) return;
        if (wanted == start) start->reload();
        stack->setCurrentWidget(wanted);
    };
    QObject::connect(txt->document(), &QTextDocument::contentsChanged, stack, follow);
    // Nothing has been signalled yet, so the first page is chosen by hand.
    follow();
    return stack;
}

}  // namespace tarvel
