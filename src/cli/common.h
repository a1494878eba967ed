#pragma once
// What the command families share: reading their arguments, the usage and
// help frame, writing to standard output, and the user's own setup.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/anki.h"
#include "app/search.h"
#include "app/settings.h"

namespace tarvel::cli::detail {

// Each family reads its command line (the command's name first) into its
// options and runs it; a usage error or --help ends it early.
int parse_command(const std::vector<std::string>& args);
int lookup_command(const std::vector<std::string>& args);
int history_command(const std::vector<std::string>& args);
int star_command(const std::vector<std::string>& args, bool star);
int find_command(const std::vector<std::string>& args);
int export_command(const std::vector<std::string>& args);
int ocr_command(const std::vector<std::string>& args);
int read_command(const std::vector<std::string>& args);
int known_command(const std::vector<std::string>& args, bool known);
int say_command(const std::vector<std::string>& args);

// Each command's --help, kept beside the command.
extern const char PARSE_HELP[];
extern const char LOOKUP_HELP[];
extern const char HISTORY_HELP[];
extern const char STAR_HELP[];
extern const char FIND_HELP[];
extern const char EXPORT_HELP[];
extern const char OCR_HELP[];
extern const char READ_HELP[];
extern const char KNOWN_HELP[];
extern const char SAY_HELP[];

// The message and the usage on stderr; EXIT_USAGE.
int usage_error(const std::string& message);
// `text` and the exit statuses on stdout; EXIT_FOUND.
int show_help(const char* text);

bool env_set(const char* name);

// Writes everything or says it could not (a closed pipe, a full disk).
bool write_out(const std::string& s);

// Marks each of `words` in the library and prints a line for each: `mark`
// gives the line, or nothing when the word had no mark to take off, which
// is said on stderr as "WORD `unmarked`". EXIT_NOT_FOUND when one had none.
int mark_words(const std::vector<std::string>& words,
               const std::function<std::optional<std::string>(Library&, const std::string&)>& mark,
               std::string_view unmarked);

// A whole number from 0 written in decimal, and nothing else.
std::optional<int> whole_number(std::string_view s);

// Splits "--name=value" and takes a separate value from the next argument otherwise.
struct ArgReader {
    const std::vector<std::string>& args;
    std::size_t i = 0;

    bool done() const { return i >= args.size(); }
    const std::string& current() const { return args[i]; }

    // The value of option `name` at the current position, moving past it.
    std::optional<std::string> value_of(std::string_view name, std::string& error) {
        const std::string& a = args[i];
        if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
            ++i;
            return a.substr(name.size() + 1);
        }
        if (i + 1 >= args.size()) {
            error = std::string(name) + " needs a value";
            ++i;
            return std::nullopt;
        }
        i += 2;
        return args[i - 1];
    }

    // The value of option `name` as a whole number.
    std::optional<std::size_t> whole_value_of(std::string_view name, std::string& error) {
        auto v = value_of(name, error);
        if (!v) return std::nullopt;
        auto n = whole_number(*v);
        if (!n) error = std::string(name) + " needs a whole number";
        return n ? std::optional<std::size_t>(static_cast<std::size_t>(*n)) : std::nullopt;
    }

    bool is_option(std::string_view name) const {
        const std::string& a = args[i];
        return a == name || (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=');
    }

    bool is_help() const { return args[i] == "-h" || args[i] == "--help"; }
};

// The whole file, or what kept it from being read.
std::optional<std::string> read_file(const std::string& path, std::string& bytes);
// The same of FILE, or of standard input for "-".
std::optional<std::string> read_input(const std::string& file, std::string& bytes);

// The settings file, the remembered keys and the services: the user's own,
// shared with the window.
struct UserSetup {
    Settings settings;
    SearchContext context;
    RememberedKeys keys;
    AnkiTarget anki;  // with its key, when asked for
};
enum class WithAnki { No, Yes };
UserSetup user_setup(WithAnki with_anki = WithAnki::No);

}  // namespace tarvel::cli::detail
