// What the window attaches to its pane: the "＋Anki" button after "履歴"
// (with Ctrl+Shift+A, Command on macOS); the waiting notes delivered once the
// window is up, and the Anki settings dialog from the button's menu.
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "app/anki.h"
#include "ui/anki_button.h"
#include "ui/anki_dialog.h"
#include "ui/controls.h"
#include "ui/program_state.h"
#include "ui/result_pane.h"
#include "ui/status_line.h"
#include "ui/window.h"

namespace tarvel {

void MainWindow::attach_anki(QToolButton* anki_button) {
    AnkiActions& anki = pane_->attach_anki(anki_button, anki_target(settings_), [this] { open_anki_settings(); });
    // A note's examples are translated as the reader's searches are.
    anki.translation = [this] { return search_options().translation; };
    anki.said = [this](const QString& text) {
        if (pane_->busy()) {
            notice(text);
        } else {
            pane_->status_line().set_text(text);
        }
    };
    anki.delivered = [this](const QString& text) { notice(text); };
    // Notes that waited from an earlier session go once the window is up.
    QTimer::singleShot(0, this, [this] { pane_->anki()->deliver_waiting(); });
}

void MainWindow::open_anki_settings() {
    auto* dialog = new AnkiDialog(pane_->anki()->target(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AnkiDialog> open = dialog;
    pane_->anki()->fetch_names([open](std::vector<std::string> decks, std::vector<std::string> types, QString failure) {
        if (open) open->set_names(decks, types, failure);
    });
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const AnkiTarget entered = dialog->target();
        const std::string old_key = pane_->anki()->target().key;
        settings_.set_anki(entered.url, entered.deck, entered.note_type);
        save_conf();
        // The key lives in the key store only, never in the settings file.
        if (entered.key != old_key) {
            std::optional<std::string> key;
            if (!entered.key.empty()) key = entered.key;
            QPointer<MainWindow> window = this;
            state_->store->store(ANKI_KEY_ACCOUNT, key, [window](bool ok) {
                if (!ok && window) window->notice(QStringLiteral("Anki のキーを保存できませんでした（キーリング）"));
            });
            // What is made later (the popup's actions) goes with the new key.
            state_->context.keys->set_anki(entered.key);
        }
        AnkiTarget target;
        target.url = settings_.anki_connect_url;
        target.deck = settings_.anki_deck;
        target.note_type = settings_.anki_note_type;
        target.key = entered.key;
        pane_->anki()->set_target(target);
        if (const SearchResult* shown = pane_->shown()) pane_->anki()->check(*shown);
    });
    dialog->open();
}

}  // namespace tarvel
