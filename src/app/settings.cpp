#include "app/settings.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "net/client.h"
#include "text/home.h"

namespace tarvel {

std::string settings_path() { return home_path(".tarvel_ja.json"); }

Conf load_conf(const std::string& path) {
    std::string data;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return Conf::object();
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        // Unreadable (a directory in its place, an I/O error): defaults.
        return Conf::object();
    }
    Conf conf = Conf::parse(data, nullptr, /*allow_exceptions=*/false);
    if (!conf.is_object()) return Conf::object();
    return conf;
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

bool save_conf(const Conf& conf, const std::string& path) {
    try {
        std::string text = dump_one_line(conf);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        out.close();
        return static_cast<bool>(out);
    } catch (...) {
        // A settings write never reports a failure; the next write tries again.
        return false;
    }
}

bool save_conf(const Conf& conf) { return save_conf(conf, settings_path()); }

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
