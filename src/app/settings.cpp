#include "app/settings.h"

#include <optional>
#include <utility>

#include "net/client.h"
#include "text/home.h"

namespace tarvel {

std::string settings_path() { return home_path(".tarvel_ja.json"); }

namespace {

// Whether brackets nest deeper than `limit`; counted before parsing, so
// that no deep input ever reaches the parser or the writer.
bool nests_deeper_than(std::string_view json, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        char c = json[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

enum class ConfState { missing, usable, unreadable };

ConfState read_conf(const std::string& path, Conf& out) {
    out = Conf::object();
    std::optional<FileContents> file;
    try {
        file = read_regular_file(path);
    } catch (const std::exception&) {
        return ConfState::unreadable;
    }
    if (!file || file->data.empty()) return ConfState::missing;
    if (nests_deeper_than(file->data, MAX_SETTINGS_DEPTH)) return ConfState::unreadable;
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

Conf load_conf() { return load_conf(settings_path()); }

namespace {

void dump_into(const nlohmann::ordered_json& j, std::string& out) {
    if (j.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : j.items()) {
            if (!first) out += ", ";
            first = false;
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
        std::string text = dump_one_line(conf);
        if (conf_file_unreadable(path)) outcome.moved_aside = move_aside(path);
        replace_file(path, text);
        outcome.written = true;
    } catch (const std::exception& e) {
        // The window and the tool go on without the file; the outcome says why.
        outcome.failure = e.what();
    }
    return outcome;
}

SaveOutcome save_conf(const Conf& conf) { return save_conf(conf, settings_path()); }

std::string conf_text(const Conf& conf, std::string_view key, std::string_view fallback) {
    if (conf.is_object()) {
        auto it = conf.find(std::string(key));
        if (it != conf.end() && it->is_string()) return it->get<std::string>();
    }
    return std::string(fallback);
}

std::string site_url(const Conf& conf) { return conf_text(conf, "base_url", BASE_URL); }

EngineUrls engine_urls(const Conf& conf) {
    EngineUrls urls;
    urls.google_api_url = conf_text(conf, "google_api_url", urls.google_api_url);
    urls.deepl_free_url = conf_text(conf, "deepl_free_url", urls.deepl_free_url);
    urls.deepl_pro_url = conf_text(conf, "deepl_pro_url", urls.deepl_pro_url);
    urls.google_free_url = conf_text(conf, "google_free_url", urls.google_free_url);
    return urls;
}

}  // namespace tarvel
