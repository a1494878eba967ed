#include "ui/program.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

#include "app/anki.h"
#include "app/error_log.h"
#include "app/known_words.h"
#include "app/selection.h"
#include "ui/anki_button.h"
#include "ui/library_parts.h"
#include "ui/popup.h"
#include "ui/program_state.h"
#include "ui/qt_text.h"
#include "ui/reader_tab.h"
#include "ui/result_pane.h"
#include "ui/screen_reading.h"
#include "ui/speaker.h"
#include "ui/speech_parts.h"
#include "ui/star_button.h"
#include "ui/status_line.h"

namespace tarvel {

Program::Program(ProgramOptions options)
    : options_(std::move(options)),
      state_(options_.window.state ? options_.window.state : load_program_state(options_.window.keys)),
      instance_(options_.instance_name) {
    options_.window.state = state_;
    watcher_ = std::make_unique<ClipboardWatcher>(
        ClipboardWatcher::Target{[this] { return state_->settings.watch_clipboard; },
                                 [this](const std::string& word) { look_up_copied(word); },
                                 [this](const QString& text) { notice(text); }},
        options_.clipboard_still);
    extend_popup([this](Popup& popup) { attach_to_popup(popup); });
}

void Program::attach_to_popup(Popup& popup) {
    auto* speak = new QToolButton;
    speak->setObjectName(QStringLiteral("popup_speak_btn"));
    speak->setFocusPolicy(Qt::NoFocus);
    popup.pane().attach_speech(options_.window.voice ? options_.window.voice : system_voice()).attach_button(speak);
    popup.put_in_header(Popup::HeaderPlace::Speak, speak);

    auto* star = new StarButton;
    star->setObjectName(QStringLiteral("popup_star_btn"));
    star->setFocusPolicy(Qt::NoFocus);
    star->on_change = [this](const std::string&, bool) {
        if (window_) window_->library().refresh_star();
    };
    star->on_failure = [&popup](const QString& text) { popup.say(text); };
    popup.pane().attach_star(star);
    popup.put_in_header(Popup::HeaderPlace::Star, star);
    popup_star_ = star;

    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("popup_anki_btn"));
    button->setFocusPolicy(Qt::NoFocus);
    // The target is read as the popup is made, its key from those read at
    // start (or set since); the window's dialog changes the settings both read.
    AnkiActions& anki = popup.pane().attach_anki(button, anki_target(state_->settings), [this] {
        show_window();
        window().open_anki_settings();
    });
    anki.translation = [this] {
        return window_ ? window_->search_options().translation : stored_search_options(*state_).translation;
    };
    anki.said = [&popup](const QString& text) { popup.say(text); };
    anki.delivered = [&popup](const QString& text) { popup.say(text); };
    popup.put_in_header(Popup::HeaderPlace::Anki, button);
}

Program::~Program() {
    // Nothing is looked up any more; the popup and the window stop their
    // searches as they go.
    watcher_.reset();
    screen_reader_.reset();
    tray_.reset();
    popup_.reset();
    window_.reset();
}

bool Program::listen() {
    return instance_.listen([this](const StartRequest& request) { handle(request); });
}

MainWindow& Program::window() {
    if (!window_) {
        window_ = std::make_unique<MainWindow>(options_.window);
        window_->read_screen = [this] { screen_reader().start(); };
        window_->library().star_changed = [this] {
            if (popup_star_) popup_star_->refresh();
        };
        // A word clicked in the reader's text opens the popup at it; a star
        // given there shows in the popup's too.
        ReaderTab& reader = window_->reader();
        reader.look_up = [this](const std::string& word) { popup().look_up(word); };
        reader.star_changed = [this, window_star = std::move(reader.star_changed)] {
            if (window_star) window_star();
            if (popup_star_) popup_star_->refresh();
        };
    }
    return *window_;
}

Popup& Program::popup() {
    if (popup_) return *popup_;
    popup_ = std::make_unique<Popup>(
        state_,
        // The window's controls hold the keys typed there; without a window,
        // the settings and the remembered keys.
        [this] { return window_ ? window_->search_options() : stored_search_options(*state_); },
        options_.window.measure);
    popup_->show_in_window = [this](SearchResult result) {
        show_window();
        window_->pane().show_from_memory(std::move(result));
    };
    popup_->search_in_window = [this](const std::string& word) {
        show_window();
        window_->search_for(word);
    };
    popup_->closed = [this] { popup_closed(); };
    for (const auto& extend : popup_extensions_) extend(*popup_);
    return *popup_;
}

void Program::extend_popup(std::function<void(Popup& popup)> extend) {
    if (popup_) extend(*popup_);
    popup_extensions_.push_back(std::move(extend));
}

void Program::start(const StartRequest& request) {
    if (request.where == StartRequest::Where::Popup) {
        popup_alone_ = true;
        if (options_.tray && QSystemTrayIcon::isSystemTrayAvailable()) make_tray();
        handle(request);
        return;
    }
    MainWindow& w = window();
    w.show();
    if (request.kind != StartRequest::Kind::Show) {
        QTimer::singleShot(0, &w, [this, request] { handle(request); });
    }
}

void Program::handle(const StartRequest& request) {
    // A screen area is read wherever it was asked for.
    if (request.where == StartRequest::Where::Window && request.kind != StartRequest::Kind::Screen) {
        handle_request(window(), request);
        return;
    }
    switch (request.kind) {
    // A text goes to the window's reader, never to the popup.
    case StartRequest::Kind::Read:
    case StartRequest::Kind::ReadSelection: handle_request(window(), request); return;
    case StartRequest::Kind::Show: show_window(); return;
    case StartRequest::Kind::Screen: screen_reader().start(request.save_path); return;
    case StartRequest::Kind::Word: popup().look_up(request.word.toStdString()); break;
    case StartRequest::Kind::Selection: {
        std::optional<std::string> word = word_from_selection(selected_text().toStdString());
        if (word) {
            popup().look_up(*word);
        } else {
            popup().say(qstr(NO_WORD_IN_SELECTION_STATUS));
        }
        break;
    }
    }
    if (!forms_preloaded_ && options_.window.preload_forms) {
        forms_preloaded_ = true;
        // As the window does once it is up: the dictionary of word forms
        // loads in the background for the first search that needs it.
        QTimer::singleShot(0, this, [this] {
            if (state_->context.services.forms) state_->context.services.forms->prepare();
        });
    }
}

void Program::show_window() { handle_request(window(), StartRequest{}); }

void Program::popup_closed() {
    // Decided once the popup's close has run its course: "ウィンドウで開く"
    // shows the window as the popup goes.
    QTimer::singleShot(0, this, [this] {
        if (!popup_alone_ || tray_) return;
        if (popup_ && popup_->isVisible()) return;
        if (window_ && window_->isVisible()) return;
        // The popup went as the screen's overlay came up.
        if (screen_reader_ && screen_reader_->busy()) return;
        quit();
    });
}

void Program::quit() {
    if (options_.quit) {
        options_.quit();
    } else {
        QCoreApplication::quit();
    }
}

void Program::look_up_copied(const std::string& word) {
    if (state_->settings.clipboard_popup) {
        popup().look_up(word);
        return;
    }
    MainWindow& w = window();
    if (!w.isVisible()) w.show();
    w.search_for(word);
    // Asks for attention without taking the focus from where the word was copied.
    QApplication::alert(&w);
}

void Program::notice(const QString& text) {
    if (state_->settings.clipboard_popup) {
        popup().say(text);
        return;
    }
    MainWindow& w = window();
    if (!w.isVisible()) w.show();
    w.pane().status_line().set_text(text);
}

void Program::make_tray() {
    tray_ = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
    tray_->setToolTip(QStringLiteral("tarvel-ja"));
    // The menu has no parent widget: the tray icon is its owner here.
    auto* menu = new QMenu;
    connect(tray_.get(), &QObject::destroyed, menu, &QObject::deleteLater);
    menu->addAction(QStringLiteral("開く"), this, [this] { show_window(); });
    menu->addAction(QStringLiteral("終了"), this, [this] { quit(); });
    tray_->setContextMenu(menu);
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) show_window();
    });
    tray_->show();
    // Kept in the tray: closing the window or the popup ends nothing.
    QApplication::setQuitOnLastWindowClosed(false);
}

ScreenReader& Program::screen_reader() {
    if (screen_reader_) return *screen_reader_;
    ScreenReader::Target target;
    target.word = [this](const std::string& word) { popup().look_up(word); };
    target.text = [this](const QString& text, const QString& title) {
        if (open_text) return open_text(text, title);
        MainWindow& shown = window();
        shown.show_reader();
        shown.reader().open_text(text, title);
    };
    target.say = [this](const QString& text) { say_read(text); };
    // A program started for the screen alone ends when nothing was chosen.
    target.cancelled = [this] { popup_closed(); };
    auto known = [state = state_] {
        KnownWordSources sources;
        sources.forms = [state] { return state->context.services.forms; };
        sources.library = [state] { return state->context.services.library; };
        sources.left_out = [](const std::string& why) {
            append_log_line("the library's headwords are left out of the screen's words: " + why);
        };
        return known_word_test(std::move(sources));
    };
    screen_reader_ = std::make_unique<ScreenReader>(std::move(target), options_.grab_screen, std::move(known),
                                                    options_.ocr_data_path);
    return *screen_reader_;
}

void Program::say_read(const QString& text) {
    if (window_ && window_->isVisible()) {
        window_->pane().status_line().set_text(text);
    } else {
        popup().say(text);
    }
}

bool Program::forms_loading() const {
    const auto& forms = state_->context.services.forms;
    return forms && forms->loading();
}

}  // namespace tarvel
