/*
 * Sizes an entry, a button and a spin box by a number of characters, and adds a style that draws
 * passwords as bullets. Each sizeHint measures in the widget's current font and adds room for
 * frame and margins, while the Fixed policies make layouts keep to that size. The spin box accepts
 * whatever is typed and reads it as a number only when stepped.
 */
#include "ui/widgets.h"

#include <QApplication>

#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <algorithm>

#include "app/numbers.h"

namespace tarvel {

namespace {

int zero_width(const QWidget* w, int chars) {
    return w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

}  // namespace

CharLineEdit::CharLineEdit(int chars, QWidget* parent) : QLineEdit(parent), chars_(chars) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CharLineEdit::sizeHint() const {
    // Qt's own hint is 17 "x" wide plus frame and margins; keep the rest.
    QSize base = QLineEdit::sizeHint();
    // If the base is 150 wide and "x" is 8, the extra is 150 - 136 = 14; ten characters with "0" 9
    // wide then give 90 + 14 = 104.
    int extra = base.width() - fontMetrics().horizontalAdvance(QLatin1Char('x')) * 17;
    return {zero_width(this, chars_) + std::max(0, extra), base.height()};
}

CharButton::CharButton(const QString& text, int chars, QWidget* parent)
    : QPushButton(text, parent), chars_(chars) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CharButton::sizeHint() const {
    QSize base = QPushButton::sizeHint();
    int margin = 2 * (style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this) +
                      style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this));
    // The wider of the two counts, so a text longer than `chars` is not cut: 2 characters at 9
    // make 18, but a text of 25 gets 25 plus the margin.
    int w = std::max(zero_width(this, chars_), fontMetrics().horizontalAdvance(text())) + margin;
    return {w, base.height()};
}

FreeSpinBox::FreeSpinBox(int maximum, int chars, QWidget* parent)
    : QAbstractSpinBox(parent), maximum_(maximum), chars_(chars) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

QString FreeSpinBox::text_value() const { return lineEdit()->text(); }

void FreeSpinBox::set_text_value(const QString& text) { lineEdit()->setText(text); }

void FreeSpinBox::stepBy(int steps) {
    // Text that reads as no number counts as 0, so one step up from "abc" gives 1. The result
    // stays in range: 98 plus 10 with a maximum of 100 gives 100.
    long long value = read_whole_number(text_value().toStdString()).value_or(0);
    value = std::clamp<long long>(value + steps, 0, maximum_);
    set_text_value(QString::number(value));
}

// Every text is acceptable, so Qt has no reason to refuse a key or restore an earlier value.
QValidator::State FreeSpinBox::validate(QString&, int&) const { return QValidator::Acceptable; }

void FreeSpinBox::fixup(QString&) const {}

QAbstractSpinBox::StepEnabled FreeSpinBox::stepEnabled() const {
    // Both arrows stay enabled even at the ends, since the text may be outside the range or no
    // number; stepBy does the clamping.
    return StepUpEnabled | StepDownEnabled;
}

QSize FreeSpinBox::sizeHint() const {
    // Polishing can change the font, so it has to come before measuring.
    ensurePolished();
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    QSize text_size(zero_width(this, chars_) + 4, lineEdit()->sizeHint().height());
    // The style adds its frame and arrows around the text's size.
    return style()->sizeFromContents(QStyle::CT_SpinBox, &opt, text_size, this);
}

// Built from the style's name, which makes a fresh base style; given the application's own style
// object, the proxy would take ownership of it.
BulletPasswordStyle::BulletPasswordStyle() : QProxyStyle(QApplication::style()->name()) {}

int BulletPasswordStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                   QStyleHintReturn* returned) const {
    if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

}  // namespace tarvel
