#pragma once
// The settings file `.tarvel_ja.json` in the home directory: one JSON object
// on one line, members in the order read and then in the order first set,
// members the program does not know kept as they are. Shared by the window
// and the command-line tool.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "translate/engines.h"

namespace tarvel {

using Conf = nlohmann::ordered_json;

std::string settings_path();

// The record in the file; an empty object when the file is missing,
// unreadable, not JSON or not an object.
Conf load_conf(const std::string& path);
Conf load_conf();

// Rewrites the file in place. Failures are swallowed (the result says
// whether the write went through).
bool save_conf(const Conf& conf, const std::string& path);
bool save_conf(const Conf& conf);

// The one-line form: members separated by ", ", names followed by ": ",
// non-ASCII characters as themselves, only what JSON requires escaped.
std::string dump_one_line(const nlohmann::ordered_json& j);

// A text member, or `fallback` when it is absent or not a text.
std::string conf_text(const Conf& conf, std::string_view key, std::string_view fallback = {});

// The dictionary's address: the member `base_url`, else the built-in one.
std::string site_url(const Conf& conf);
// The translation services' addresses: the members of the same names, else
// the real services.
EngineUrls engine_urls(const Conf& conf);

}  // namespace tarvel
