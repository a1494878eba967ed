#pragma once
// "最近の文章": the texts kept in the library, last read first, to open
// again where they were left or to delete from the library.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

class QListWidget;
class QPushButton;

namespace tarvel {

class Library;

class RecentTexts : public QDialog {
public:
    RecentTexts(std::shared_ptr<Library> library, QWidget* parent = nullptr);

    // Lists the texts again.
    void reload();
    QListWidget* list() const { return list_; }
    // Opens or deletes the text chosen in the list.
    void open_chosen();
    void delete_chosen();

    // A text was chosen to read.
    std::function<void(std::int64_t id)> chosen;
    // A failure of the library, to say.
    std::function<void(const QString& text)> failed;

private:
    std::shared_ptr<Library> library_;
    QListWidget* list_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* delete_ = nullptr;
};

}  // namespace tarvel
