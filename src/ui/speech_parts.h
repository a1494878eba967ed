#pragma once
// Hearing the result a pane shows: the ▶ after the transcription, a
// header's ▶, Alt+P over the host window, Alt+click on a word form of a
// table, and the view's context menu with "発音" on a form and
// "例文を読み上げ" on an example. What is said is the value the rows carry
// (a span's form to say, a table cell's form, an example's text).
#include <QObject>
#include <QPoint>
#include <QString>
#include <memory>
#include <string>

class QMenu;
class QTextEdit;
class QToolButton;
class QWidget;

namespace tarvel {

class ResultPane;
class Speaker;
class SpeechOutput;

// The form to say at document position `position` of `view`, stress marks
// kept, and whether it is a ▶ (else a table's form); empty when none.
struct SpokenAt {
    QString form;
    bool button = false;
};
SpokenAt spoken_at(const QTextEdit& view, int position);

class SpeechParts : public QObject {
public:
    // Over `pane`'s view, with its keys over `host`'s window.
    SpeechParts(ResultPane& pane, std::shared_ptr<SpeechOutput> voice, QWidget* host);

    Speaker& speaker() const { return *speaker_; }
    // A header's ▶: shown over a result with a headword when speech can be had.
    void attach_button(QToolButton* button);
    // Says the headword of the result shown, if any.
    void say_headword();
    // The view's context menu for `pos` (viewport coordinates): the
    // standard one, with the speech actions where they apply. The caller
    // owns it.
    QMenu* menu_at(QPoint pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void say_example(const std::string& example);
    std::string example_at(int position) const;
    bool click(QPoint pos, Qt::KeyboardModifiers modifiers);

    ResultPane& pane_;
    Speaker* speaker_;
    QPoint press_pos_;
};

}  // namespace tarvel
