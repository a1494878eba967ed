// The window's part of Anki: the "＋Anki" button after "履歴", the shortcut
// Ctrl+Shift+A (Command+Shift+A on macOS), the waiting notes delivered once
// the window is up, and the settings dialog from the button's menu.
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include "app/anki.h"
#include "ui/anki_button.h"
#include "ui/anki_dialog.h"
#include "ui/controls.h"
#include "ui/search_runner.h"
#include "ui/status_line.h"
#include "ui/window.h"

namespace tarvel {

void MainWindow::install_anki(std::shared_ptr<KeyStore> store) {
    anki_keys_ = std::move(store);
    anki_ = new AnkiActions(runner_->services(), anki_target(settings_), runner_->context().keys, this);
    // A note's examples are translated as the reader's searches are.
    anki_->translation = [this] { return search_options().translation; };
    anki_->said = [this](const QString& text) {
        if (busy()) {
            notice(text);
        } else {
            set_status(text);
        }
    };
    anki_->delivered = [this](const QString& text) { notice(text); };
    anki_button_ = new AnkiButton(
        controls_->anki_button, *anki_, [this] { return last_result(); }, [this] { open_anki_settings(); });

    // Qt reads Control as Command on macOS.
    auto* shortcut = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_A), this);
    shortcut->setObjectName(QStringLiteral("anki_shortcut"));
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (const SearchResult* shown = last_result()) anki_->activate(*shown);
    });

    // Notes that waited from an earlier session go once the window is up.
    QTimer::singleShot(0, this, [this] { anki_->deliver_waiting(); });
}

void MainWindow::open_anki_settings() {
    auto* dialog = new AnkiDialog(anki_->target(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AnkiDialog> open = dialog;
    anki_->fetch_names([open](std::vector<std::string> decks, std::vector<std::string> types, QString failure) {
        if (open) open->set_names(decks, types, failure);
    });
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const AnkiTarget entered = dialog->target();
        const std::string old_key = anki_->target().key;
        settings_.set_anki(entered.url, entered.deck, entered.note_type);
        save_conf();
        // The key lives in the key store only, never in the settings file.
        if (entered.key != old_key) {
            std::optional<std::string> key;
            if (!entered.key.empty()) key = entered.key;
            QPointer<MainWindow> window = this;
            anki_keys_->store(ANKI_KEY_ACCOUNT, key, [window](bool ok) {
                if (!ok && window) window->notice(QStringLiteral("Anki のキーを保存できませんでした（キーリング）"));
            });
            // What is made later (the popup's actions) goes with the new key.
            runner_->context().keys->set_anki(entered.key);
        }
        AnkiTarget target;
        target.url = settings_.anki_connect_url;
        target.deck = settings_.anki_deck;
        target.note_type = settings_.anki_note_type;
        target.key = entered.key;
        anki_->set_target(target);
        if (const SearchResult* shown = last_result()) anki_->check(*shown);
    });
    dialog->open();
}

}  // namespace tarvel
