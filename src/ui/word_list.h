#pragma once
// The reader's list of the text's dictionary forms: each with its mark, its
// count in the text and the Japanese of its first sense when known, sorted
// by first occurrence or by count, or only the 新出 ones; a click on one
// takes the text to its first occurrence, and "Anki に追加" sends the
// words selected.
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/reader.h"

class QCheckBox;
class QComboBox;
class QTreeWidget;

namespace tarvel {

class WordList : public QWidget {
public:
    enum Column { MarkColumn, WordColumn, CountColumn, JapaneseColumn };

    explicit WordList(QWidget* parent = nullptr);

    // Lists the reading's dictionary forms; those in `absent` say that the
    // site has no page for them. The list keeps its place.
    void show_reading(std::shared_ptr<const TextReading> reading, std::unordered_set<std::string> absent = {});
    void clear_reading();
    QTreeWidget* tree() const { return tree_; }
    // The dictionary forms of the rows selected, in the list's order.
    std::vector<std::string> selected_words() const;

    // A word was chosen: the index of its first running word.
    std::function<void(std::size_t first_word)> chosen;
    // "Anki に追加": the words selected, none when none is.
    std::function<void(std::vector<std::string> words)> to_anki;

private:
    void fill();

    QTreeWidget* tree_ = nullptr;
    QComboBox* order_ = nullptr;
    QCheckBox* new_only_ = nullptr;
    std::shared_ptr<const TextReading> reading_;
    std::unordered_set<std::string> absent_;
};

}  // namespace tarvel
