#pragma once
// The settings file `.tarvel_ja.json` in the home directory: one JSON object
// on one line, members in the order read and then in the order first set,
// members the program does not know kept as they are. Shared by the window
// and the command-line tool.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "text/files.h"
#include "translate/engines.h"

namespace tarvel {

using Conf = nlohmann::ordered_json;

std::string settings_path();

// How deep a settings file may nest, the top object counting as the first
// level.
inline constexpr std::size_t MAX_SETTINGS_DEPTH = 64;

// The record in the file; an empty object when the file is missing, empty
// or unreadable: not a regular file (read without blocking), not JSON, not
// an object, or nested deeper than MAX_SETTINGS_DEPTH. Never fails.
Conf load_conf(const std::string& path);
Conf load_conf();

// Whether what stands at `path` is there but unreadable as load_conf
// reads it; false for a missing or empty file.
bool conf_file_unreadable(const std::string& path);

// Replaces the file by `conf` through a new temporary file (0600) renamed
// over it, so that the file is whole at every moment. An unreadable file
// standing there is moved aside first (see move_aside), never overwritten.
// Never throws: the outcome says whether the write went through and why
// not, for the status line and the error log.
SaveOutcome save_conf(const Conf& conf, const std::string& path);
SaveOutcome save_conf(const Conf& conf);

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
