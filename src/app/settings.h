#pragma once
// The settings file `.tarvel_ja.json` in the home directory: one JSON object
// on one line, members in the order read and then in the order first set,
// members the program does not know kept as they are. Shared by the window
// and the command-line tool; this is the one place that reads and writes
// its members by name.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/files.h"
#include "text/json_depth.h"
#include "translate/engine_translator.h"

namespace tarvel {

using Conf = nlohmann::ordered_json;

std::string settings_path();

// How deep a settings file may nest, the top object counting as the first
// level.
inline constexpr std::size_t MAX_SETTINGS_DEPTH = text::MAX_JSON_DEPTH;

// The record in the file; an empty object when the file is missing, empty
// or unreadable: not a regular file (read without blocking), not JSON, not
// an object, or nested deeper than MAX_SETTINGS_DEPTH. Never fails.
Conf load_conf(const std::string& path);

// Whether what stands at `path` is there but unreadable as load_conf
// reads it; false for a missing or empty file.
bool conf_file_unreadable(const std::string& path);

// Replaces the file by `conf` through a new temporary file (0600) renamed
// over it, so that the file is whole at every moment. An unreadable file
// standing there is moved aside first (see move_aside), never overwritten.
// Never throws: the outcome says whether the write went through and why
// not, for the status line and the error log.
SaveOutcome save_conf(const Conf& conf, const std::string& path);

// The one-line form: members separated by ", ", names followed by ": ",
// non-ASCII characters as themselves, only what JSON requires escaped.
std::string dump_one_line(const nlohmann::ordered_json& j);

// Examples shown per sense at the most (0 shows all).
inline constexpr int MAX_EXAMPLES_LIMIT = 50;

// Where notes go in Anki, unless the settings say otherwise.
inline constexpr const char* DEFAULT_ANKI_CONNECT_URL = "http://127.0.0.1:8765";
inline constexpr const char* DEFAULT_ANKI_DECK = "tarvel-ja";
inline constexpr const char* DEFAULT_ANKI_NOTE_TYPE = "tarvel-ja";
// An "http" or "https" address with something after the scheme.
bool anki_address_usable(std::string_view url);

// The choices a search starts with, as the window's controls give them.
struct SearchChoices {
    Engine engine = Engine::Auto;
    bool translate_examples = true;
    bool show_original = false;
    bool remember_keys = true;
    long long max_examples = 0;  // bounded to 0..MAX_EXAMPLES_LIMIT when stored
    bool show_ipa = true;
};

// The look-up popup's size in logical pixels.
struct PopupSize {
    long long width = 460;
    long long height = 340;
    bool operator==(const PopupSize&) const = default;
};
inline constexpr long long DEFAULT_POPUP_TEXT_SIZE = 14;

// The settings as the program uses them, read from the record. A member
// that is absent or of no use (a number that is not one, an unknown engine)
// gives its default. The program changes the record only through the
// setters, so that members it does not set stay exactly as they were.
struct Settings {
    // The window's choices.
    std::optional<long long> font_size;  // as stored, whole; the window bounds it
    Engine engine = Engine::Auto;
    bool translate_examples = true;
    bool show_original = false;
    // The headword's transcription in the head row.
    bool show_ipa = true;
    long long max_examples = 0;  // as stored, whole; bounded when the window writes it
    bool remember_keys = true;
    bool watch_clipboard = false;
    // A word copied while watching opens the popup at the pointer rather
    // than the window.
    bool clipboard_popup = true;
    // The reader shows each word's stress mark where the library knows it.
    bool reader_stress = true;
    // The popup's size as the reader left it, and its own text size; as
    // stored, whole (the popup bounds them).
    PopupSize popup_size;
    long long popup_text_size = DEFAULT_POPUP_TEXT_SIZE;
    // API keys an older version kept in the file, read until the key store
    // holds them.
    std::string google_key;
    std::string deepl_key;
    // Anki's add-on AnkiConnect: its address (http or https), the deck and
    // the note type that notes go to.
    std::string anki_connect_url = DEFAULT_ANKI_CONNECT_URL;
    std::string anki_deck = DEFAULT_ANKI_DECK;
    std::string anki_note_type = DEFAULT_ANKI_NOTE_TYPE;
    // AnkiConnect's key, read when the key store has none; never written.
    std::string anki_connect_key;

    // Read only: the program never writes these.
    std::string base_url;  // the dictionary's address
    EngineUrls engine_urls;
    double site_deadline_s = 0;
    double translate_deadline_s = 0;
    int max_parallel_requests = DEFAULT_PARALLEL_REQUESTS;
    std::int64_t page_store_bytes = 0;
    // The folders searched for the Hunspell dictionary.
    std::vector<std::string> hunspell_dirs;
    // At least this between two page requests of a flashcard export.
    std::chrono::milliseconds export_interval{1000};

    // The record as read, with what the setters changed.
    Conf record = Conf::object();

    void set_font_size(int size);
    // The choices a search starts with, in the order the file has always
    // taken them.
    void set_search_choices(const SearchChoices& choices);
    void set_watch_clipboard(bool on);
    void set_clipboard_popup(bool on);
    void set_reader_stress(bool on);
    void set_popup_size(PopupSize size);
    void set_popup_text_size(int size);
    // Blank names and an address that is not http or https are taken as
    // the defaults, and stored so.
    void set_anki(const std::string& url, const std::string& deck, const std::string& note_type);
    // The keys an older version kept in the file are forgotten.
    void forget_file_keys();
    bool has_file_keys() const;
};

inline constexpr double DEFAULT_EXPORT_INTERVAL_S = 1.0;

// The settings of a record (an empty one gives every default).
Settings settings_from(Conf record);
// The settings of the file at `path`.
Settings load_settings(const std::string& path);
Settings load_settings();
// Writes the settings' record to the file, as save_conf does.
SaveOutcome save_settings(const Settings& settings, const std::string& path);
SaveOutcome save_settings(const Settings& settings);

}  // namespace tarvel
