#pragma once
// What the 辞書 view shows while it has nothing to show, for a newcomer
// who would otherwise face an empty white area: how to look a word up, how
// to open the look-up popup from any program, the latest words of the
// history and the starred words, and the latest texts read, as links.
#include <QString>
#include <QTextBrowser>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTextEdit;
class QUrl;

namespace tarvel {

class Library;

inline constexpr std::size_t START_HISTORY_WORDS = 10;
inline constexpr std::size_t START_TEXTS = 5;

// What the start view lists.
struct StartLists {
    std::vector<std::string> history;  // the latest words looked up, latest first
    std::vector<std::string> starred;
    std::vector<std::pair<std::int64_t, std::string>> texts;  // id and title, last read first
};

// The lists as the library has them now; empty without a library.
StartLists start_lists(Library* library);

// The start view's page: the words link to "word:N" (N their place in
// `history` then `starred`), the texts to "text:ID".
QString start_html(const StartLists& lists);

class StartView : public QTextBrowser {
    Q_OBJECT
public:
    explicit StartView(std::shared_ptr<Library> library, QWidget* parent = nullptr);
    // Reads the lists from the library again.
    void reload();
    const StartLists& lists() const { return lists_; }

signals:
    // A word of the lists was clicked.
    void look_up_requested(const QString& word);
    // A text was clicked; the reader opens it.
    void open_text_requested(qint64 id);

private:
    void follow(const QUrl& link);

    std::shared_ptr<Library> library_;
    StartLists lists_;
};

// `txt` and `start` in one place: `start` while `txt` holds nothing, read
// again each time it comes back. The widget holding both.
// Named "result_stack".
QWidget* with_start_view(QTextEdit* txt, StartView* start);

}  // namespace tarvel
