/*
 * Shows a status in a wrapping label and hands clicks on suggested words to on_suggestion.
 * Statuses with suggestions are set as rich text, others as plain text, and every change of text
 * ends in changed(), so that the layout and the owner can adapt the height. Notices arriving while
 * busy gather in pending_ and are appended by set_busy(false). The final status must therefore be
 * set before that call, or it would replace them.
 */
#include "ui/status_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <algorithm>

#include "ui/qt_text.h"

namespace tarvel {

namespace {

const QString kLinkScheme = QStringLiteral("search:");

}  // namespace

QString status_html(const SearchStatus& status) {
    QString html;
    for (const StatusPiece& piece : status_pieces(status)) {
        const QString text = qstr(piece.text).toHtmlEscaped();
        if (!piece.suggestion) {
            html += text;
            continue;
        }
        // The word is percent-encoded in the target, which leaves no quote to end the attribute,
        // and HTML-escaped in the visible text.
        html += QStringLiteral("<a href=\"") + kLinkScheme +
                QString::fromUtf8(QUrl::toPercentEncoding(qstr(piece.text))) + QStringLiteral("\">") + text +
                QStringLiteral("</a>");
    }
    return html;
}

// Undoes the encoding of status_html: "search:a%20b" gives "a b". Another scheme or an empty word
// gives nothing.
std::optional<std::string> suggestion_of_link(const QString& link) {
    if (!link.startsWith(kLinkScheme)) return std::nullopt;
    std::string word = QUrl::fromPercentEncoding(link.mid(kLinkScheme.size()).toUtf8()).toStdString();
    if (word.empty()) return std::nullopt;
    return word;
}

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("status_row"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 4);
    row->setSpacing(0);
    label_ = new QLabel;
    label_->setObjectName(QStringLiteral("status"));
    label_->setTextFormat(Qt::PlainText);
    // Selectable, and the links of suggestions clickable.
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // The text's own width is ignored, so a long status wraps instead of widening the window, and
    // the height follows from the width given.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label_->setSizePolicy(policy);
    label_->setWordWrap(true);
    row->addWidget(label_, 1);
    connect(label_, &QLabel::linkActivated, this, [this](const QString& link) {
        if (std::optional<std::string> word = suggestion_of_link(link); word && on_suggestion) on_suggestion(*word);
    });
}

void StatusLine::show_status(const SearchStatus& status) {
    const QString plain = qstr(status_text(status));
    if (status.suggestions.empty()) {
        set_text(plain);
        return;
    }
    label_->setTextFormat(Qt::RichText);
    label_->setText(status_html(status));
    // The label holds markup here, so the tooltip takes the plain form.
    label_->setToolTip(plain);
    changed();
}

void StatusLine::set_text(const QString& text) {
    label_->setTextFormat(Qt::PlainText);
    label_->setText(text);
    label_->setToolTip(text);
    changed();
}

QString StatusLine::text() const { return label_->text(); }

void StatusLine::notice(const QString& text) {
    if (!busy_) {
        set_text(text);
        return;
    }
    // Waiting notices share one pair of brackets: "A" then "B" are said as "（A・B）".
    if (!pending_.isEmpty()) pending_ += QStringLiteral("・");
    pending_ += text;
}

void StatusLine::set_busy(bool busy) {
    busy_ = busy;
    if (busy || pending_.isEmpty()) return;
    const QString said = QStringLiteral("（") + pending_ + QStringLiteral("）");
    // Emptied before the text changes, because that runs on_change, and a call back into this
    // object must not find the same notices again.
    pending_.clear();
    // The label's text is markup already, so only the added notice is escaped; going through
    // set_text would show the tags as text.
    if (label_->textFormat() == Qt::RichText) {
        // The links stay links.
        label_->setText(label_->text() + said.toHtmlEscaped());
        label_->setToolTip(label_->toolTip() + said);
        changed();
        return;
    }
    set_text(label_->text() + said);
}

int StatusLine::fitted_height(int width, int window_height) const {
    const int wanted = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    return std::min(wanted, std::max(label_->fontMetrics().lineSpacing(), window_height / 4));
}

void StatusLine::changed() {
    // A longer status may need another line.
    layout()->invalidate();
    if (on_change) on_change();
}

}  // namespace tarvel
