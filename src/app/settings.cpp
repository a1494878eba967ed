/*
 * Moves the program's settings between a JSON file and typed fields. Loading parses the file into
 * a record, and settings_from derives each field from that record, falling back where a member is
 * absent or of no use. The setters change a field and its member in the record together, because
 * saving writes the record alone: a field assigned directly would not reach the file. Members
 * nobody sets travel through the record untouched. Saving looks at the file again, so that an
 * unreadable one is moved aside before it is replaced.
 */
#include "app/settings.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "app/library.h"
#include "app/numbers.h"
#include "site/client.h"
#include "text/home.h"
#include "text/json_depth.h"
#include "text/unicode.h"

namespace tarvel {

std::string settings_path() { return home_path(".tarvel_ja.json"); }

bool anki_address_usable(std::string_view url) {
    std::string lower;
    for (char c : url.substr(0, 8)) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (lower.starts_with(scheme) && url.size() > scheme.size()) return true;
    }
    return false;
}

namespace {

enum class ConfState { missing, usable, unreadable };

// `out` is an empty object in every case but usable, so load_conf can drop the state and still
// return something to read members from.
ConfState read_conf(const std::string& path, Conf& out) {
    out = Conf::object();
    std::optional<FileContents> file;
    try {
        file = read_regular_file(path);
    } catch (const std::exception&) {
        // A failed read must not count as missing: save_conf would then replace the file without
        // moving it aside.
        return ConfState::unreadable;
    }
    // An empty file holds nothing worth keeping, so it counts as missing and a save simply
    // replaces it.
    if (!file || file->data.empty()) return ConfState::missing;
    // Counted before parsing, so that no deep input reaches the parser or the writer.
    if (text::json_nests_deeper_than(file->data, MAX_SETTINGS_DEPTH)) return ConfState::unreadable;
    // With exceptions off, bad JSON comes back as a discarded value, which is no object either;
    // the next test catches both cases.
    Conf conf = Conf::parse(file->data, nullptr, /*allow_exceptions=*/false);
    if (!conf.is_object()) return ConfState::unreadable;
    out = std::move(conf);
    return ConfState::usable;
}

}  // namespace

Conf load_conf(const std::string& path) {
    Conf conf;
    read_conf(path, conf);
    return conf;
}

bool conf_file_unreadable(const std::string& path) {
    Conf ignored;
    return read_conf(path, ignored) == ConfState::unreadable;
}

namespace {

// Containers are walked by hand because the library's own compact form puts no space after commas
// and colons: {"a":[1,2]} comes out here as {"a": [1, 2]}. It recurses once for each level of
// nesting.
void dump_into(const nlohmann::ordered_json& j, std::string& out) {
    if (j.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : j.items()) {
            if (!first) out += ", ";
            first = false;
            // The name is dumped as a JSON string to get its quotes and escapes. Invalid UTF-8
            // becomes the replacement character instead of an exception that would stop the save.
            out += nlohmann::ordered_json(key).dump(-1, ' ', false,
                                                    nlohmann::ordered_json::error_handler_t::replace);
            out += ": ";
            dump_into(value, out);
        }
        out += '}';
    } else if (j.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& value : j) {
            if (!first) out += ", ";
            first = false;
            dump_into(value, out);
        }
        out += ']';
    } else {
        out += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

}  // namespace

std::string dump_one_line(const nlohmann::ordered_json& j) {
    std::string out;
    dump_into(j, out);
    return out;
}

SaveOutcome save_conf(const Conf& conf, const std::string& path) {
    SaveOutcome outcome;
    outcome.path = path;
    try {
        // The whole text is built before the file is touched, so a failure here leaves the old
        // file as it was.
        std::string text = dump_one_line(conf);
        // If moving aside throws, replace_file is not reached and the unreadable file stays in
        // place.
        if (conf_file_unreadable(path)) outcome.moved_aside = move_aside(path);
        replace_file(path, text);
        outcome.written = true;
    } catch (const std::exception& e) {
        // The window and the tool go on without the file; the outcome says why.
        outcome.failure = e.what();
    }
    return outcome;
}

namespace {

// The member `key`, or null when the record has none.
const Conf* member(const Conf& conf, std::string_view key) {
    if (!conf.is_object()) return nullptr;
    auto it = conf.find(std::string(key));
    // The pointer leads into `conf` and holds only as long as the record is neither changed nor
    // destroyed.
    return it == conf.end() ? nullptr : &*it;
}

// The fallback serves for an absent member or one that is not a string; an empty string is
// returned as it is, and callers that need more test for it.
std::string text_member(const Conf& conf, std::string_view key, std::string_view fallback = {}) {
    const Conf* value = member(conf, key);
    return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

// Gives the number without any bound; a caller that needs a range applies it itself.
long long whole_member(const Conf& conf, std::string_view key, long long fallback) {
    const Conf* value = member(conf, key);
    return value ? whole_number(*value).value_or(fallback) : fallback;
}

// A positive number of seconds, or text that reads as one.
double seconds_member(const Conf& conf, std::string_view key, double fallback) {
    const Conf* value = member(conf, key);
    if (!value) return fallback;
    std::optional<double> seconds;
    if (value->is_number()) seconds = value->get<double>();
    if (value->is_string()) seconds = read_number(value->get_ref<const std::string&>());
    // Zero, negative and non-finite values give the fallback, as does text that is not a number.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return fallback;
    return *seconds;
}

// Only an absent member gives the fallback; a present one of whatever type is judged by truthy.
bool flag_member(const Conf& conf, std::string_view key, bool fallback) {
    const Conf* value = member(conf, key);
    return value ? truthy(*value) : fallback;
}

std::string anki_url_or_default(std::string url) {
    url = text::strip(url);
    return anki_address_usable(url) ? url : DEFAULT_ANKI_CONNECT_URL;
}

std::string name_or(std::string name, const char* fallback) {
    name = text::strip(name);
    return name.empty() ? fallback : name;
}

// Named once because reading, forgetting and has_file_keys must agree on the same members.
constexpr const char* kGoogleKey = "google_key";
constexpr const char* kDeeplKey = "deepl_key";

}  // namespace

Settings settings_from(Conf record) {
    if (!record.is_object()) record = Conf::object();
    Settings s;
    const Conf& r = record;
    if (const Conf* size = member(r, "font_size")) s.font_size = whole_number(*size);
    s.engine = engine_from_code(text_member(r, "engine")).value_or(Engine::Auto);
    s.translate_examples = flag_member(r, "translate_examples", true);
    s.show_original = flag_member(r, "show_original", false);
    s.show_ipa = flag_member(r, "show_ipa", true);
    s.max_examples = whole_member(r, "max_examples", 0);
    s.remember_keys = flag_member(r, "remember_keys", true);
    s.watch_clipboard = flag_member(r, "watch_clipboard", false);
    s.clipboard_popup = flag_member(r, "clipboard_popup", true);
    s.reader_stress = flag_member(r, "reader_stress", true);
    if (const Conf* size = member(r, "popup_size"); size && size->is_array() && size->size() == 2) {
        std::optional<long long> width = whole_number((*size)[0]);
        std::optional<long long> height = whole_number((*size)[1]);
        // Both sides or neither: if one is not a whole number, the default 460 by 340 stays.
        if (width && height) s.popup_size = {*width, *height};
    }
    s.popup_text_size = whole_member(r, "popup_text_size", DEFAULT_POPUP_TEXT_SIZE);
    s.google_key = text_member(r, kGoogleKey);
    s.deepl_key = text_member(r, kDeeplKey);
    s.anki_connect_url = anki_url_or_default(text_member(r, "anki_connect_url"));
    s.anki_deck = name_or(text_member(r, "anki_deck"), DEFAULT_ANKI_DECK);
    s.anki_note_type = name_or(text_member(r, "anki_note_type"), DEFAULT_ANKI_NOTE_TYPE);
    s.anki_connect_key = text::strip(text_member(r, "anki_connect_key"));

    s.base_url = text_member(r, "base_url", BASE_URL);
    // The fallback is the address the field already holds from EngineUrls, so an absent member
    // changes nothing.
    s.engine_urls.google_api_url = text_member(r, "google_api_url", s.engine_urls.google_api_url);
    s.engine_urls.deepl_free_url = text_member(r, "deepl_free_url", s.engine_urls.deepl_free_url);
    s.engine_urls.deepl_pro_url = text_member(r, "deepl_pro_url", s.engine_urls.deepl_pro_url);
    s.engine_urls.google_free_url = text_member(r, "google_free_url", s.engine_urls.google_free_url);
    s.site_deadline_s = seconds_member(r, "site_deadline_s", SITE_LIMITS.deadline_s);
    s.translate_deadline_s = seconds_member(r, "translate_deadline_s", TRANSLATE_LIMITS.deadline_s);
    // Bounded while still a long long, so a huge number cannot wrap when narrowed to int; 0
    // becomes 1.
    s.max_parallel_requests = static_cast<int>(
        std::clamp<long long>(whole_member(r, "max_parallel_requests", DEFAULT_PARALLEL_REQUESTS), 1,
                              MAX_PARALLEL_REQUESTS));
    long long mb = whole_member(r, "page_store_mb", Library::DEFAULT_PAGE_STORE_MB);
    // Only a negative size is replaced by the default; zero is kept as given.
    if (mb < 0) mb = Library::DEFAULT_PAGE_STORE_MB;
    s.page_store_bytes = static_cast<std::int64_t>(mb) << 20;
    if (std::string dir = text_member(r, "hunspell_dir"); !dir.empty()) {
        // A folder given in the file takes the place of the usual ones; it is not searched in
        // addition to them.
        s.hunspell_dirs = {dir};
    } else {
        s.hunspell_dirs = {"/usr/share/hunspell", "/usr/local/share/hunspell", "/usr/share/myspell",
                           "/usr/share/myspell/dicts"};
    }
    double interval = DEFAULT_EXPORT_INTERVAL_S;
    if (const Conf* v = member(r, "export_interval_s"); v && v->is_number()) {
        const double given = v->get<double>();
        // A number outside 0 to 3600 is ignored rather than bounded: 5000 leaves the default of
        // one second.
        if (given >= 0 && given <= 3600) interval = given;
    }
    // Adding a half before the cast rounds to the nearest millisecond: 0.0126 seconds gives 12.6,
    // then 13.1, then 13.
    s.export_interval = std::chrono::milliseconds(static_cast<std::int64_t>(interval * 1000 + 0.5));

    // Must come after the last use of `r`, which refers to this same record and would read a
    // moved-from value.
    s.record = std::move(record);
    return s;
}

void Settings::set_font_size(int size) {
    font_size = size;
    record["font_size"] = size;
}

void Settings::set_search_choices(const SearchChoices& choices) {
    engine = choices.engine;
    translate_examples = choices.translate_examples;
    show_original = choices.show_original;
    show_ipa = choices.show_ipa;
    remember_keys = choices.remember_keys;
    // The field takes the bounded number and the record copies it from there, so 80 is both used
    // and stored as 50.
    max_examples = std::clamp<long long>(choices.max_examples, 0, MAX_EXAMPLES_LIMIT);
    // An ordered record appends a new member at its end, so the order of these assignments is the
    // order a fresh file gets; members already there keep their places.
    record["engine"] = std::string(engine_code(engine));
    record["translate_examples"] = translate_examples;
    record["show_original"] = show_original;
    record["remember_keys"] = remember_keys;
    record["max_examples"] = max_examples;
    record["show_ipa"] = show_ipa;
}

void Settings::set_watch_clipboard(bool on) {
    watch_clipboard = on;
    record["watch_clipboard"] = on;
}

void Settings::set_clipboard_popup(bool on) {
    clipboard_popup = on;
    record["clipboard_popup"] = on;
}

void Settings::set_reader_stress(bool on) {
    reader_stress = on;
    record["reader_stress"] = on;
}

void Settings::set_popup_size(PopupSize size) {
    popup_size = size;
    // Width first, then height, the order in which settings_from reads the pair.
    record["popup_size"] = Conf::array({size.width, size.height});
}

void Settings::set_popup_text_size(int size) {
    popup_text_size = size;
    record["popup_text_size"] = size;
}

void Settings::set_anki(const std::string& url, const std::string& deck, const std::string& note_type) {
    anki_connect_url = anki_url_or_default(url);
    anki_deck = name_or(deck, DEFAULT_ANKI_DECK);
    anki_note_type = name_or(note_type, DEFAULT_ANKI_NOTE_TYPE);
    // The corrected values are stored, not the arguments, so a blank deck name is written as the
    // default name.
    record["anki_connect_url"] = anki_connect_url;
    record["anki_deck"] = anki_deck;
    record["anki_note_type"] = anki_note_type;
}

// Clears the fields and the record in memory; the file keeps its keys until the settings are
// saved. Erasing a member that is absent does nothing.
void Settings::forget_file_keys() {
    google_key.clear();
    deepl_key.clear();
    record.erase(kGoogleKey);
    record.erase(kDeeplKey);
}

// Asks the record, not the fields: a key member that is empty or not a string still counts, since
// it still stands in the file.
bool Settings::has_file_keys() const { return record.contains(kGoogleKey) || record.contains(kDeeplKey); }

Settings load_settings(const std::string& path) {
    // The file may hold keys: the user's alone, whatever an earlier run or
    // the umask left; and what a killed save left beside it goes.
    const std::size_t slash = path.rfind('/');
    // Splits the path into folder and name: "/a/b.json" gives "/a" and "b.json", "/b.json" gives
    // "/" and "b.json", and a bare "b.json" is taken in the current folder.
    keep_to_owner(slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash),
                  {slash == std::string::npos ? path : path.substr(slash + 1)});
    remove_stale_temp_files(path);
    return settings_from(load_conf(path));
}
Settings load_settings() {
    // At every start: the program's own folders are the user's alone,
    // whatever an earlier version or the umask left.
    for (const std::string& dir : {cache_dir(), data_dir()}) keep_to_owner(dir, {"."});
    return load_settings(settings_path());
}

SaveOutcome save_settings(const Settings& settings, const std::string& path) {
    return save_conf(settings.record, path);
}
SaveOutcome save_settings(const Settings& settings) { return save_settings(settings, settings_path()); }

}  // namespace tarvel
