#pragma once
// Controls whose width is given in characters (the width of "0" in their
// own font, so they grow and shrink with the text size), and a spin box
// that keeps whatever the user typed.
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>

namespace tarvel {

class CharLineEdit : public QLineEdit {
public:
    explicit CharLineEdit(int chars, QWidget* parent = nullptr);
    int chars() const { return chars_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int chars_;
};

class CharButton : public QPushButton {
public:
    CharButton(const QString& text, int chars, QWidget* parent = nullptr);
    int chars() const { return chars_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int chars_;
};

// A spin box over 0 to `maximum` whose text is free: it is never corrected,
// and the arrows step from the number it reads as (0 when it reads as none).
class FreeSpinBox : public QAbstractSpinBox {
public:
    FreeSpinBox(int maximum, int chars, QWidget* parent = nullptr);
    QString text_value() const;
    void set_text_value(const QString& text);
    int chars() const { return chars_; }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    StepEnabled stepEnabled() const override;

private:
    int maximum_;
    int chars_;
};

// The application's style, except that a password entry shows every
// character as U+2022 BULLET. A style sheet would do the same but would
// also fix the entry's colours, whatever the palette.
class BulletPasswordStyle : public QProxyStyle {
public:
    BulletPasswordStyle();
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override;
};

}  // namespace tarvel
