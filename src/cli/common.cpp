/*
 * Holds what the commands share: usage and help output, number parsing, input reading and the
 * set-up of settings and keys. Problems are returned as values: the readers give a message on
 * failure and nullopt on success, and usage_error and show_help give the exit status for the
 * command to return. Complaints go to standard error, so that piped standard output carries only
 * results.
 */
#include "cli/common.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "cli/commands.h"
#include "keystore/keystore.h"

namespace tarvel::cli::detail {

namespace {

constexpr const char* USAGE =
    "usage: tarvel-ja-cli parse PAGE.html [--word WORD]\n"
    "       tarvel-ja-cli lookup WORD [--engine auto|free|google|deepl] [--no-examples] [--original]\n"
    "                                 [--max-examples N] [--json | --tsv] [--offline]\n"
    "       tarvel-ja-cli history [--by count|recent] [--limit N] [--starred] [--json]\n"
    "       tarvel-ja-cli star WORD... | unstar WORD...\n"
    "       tarvel-ja-cli find QUERY [--json] [--limit N]\n"
    "       tarvel-ja-cli read FILE|- [--stress | --json] [--new] [--prepare]\n"
    "       tarvel-ja-cli known WORD... | unknown WORD...\n"
    "       tarvel-ja-cli export (--words FILE | --history [--since YYYY-MM-DD] [--min-count N] | --starred)\n"
    "                            (-o OUTPUT [--format anki|csv] | --anki) [--engine E]\n"
    "       tarvel-ja-cli ocr IMAGE [--json]\n"
    "       tarvel-ja-cli --help | --version\n";

constexpr const char* EXIT_HELP =
    "Exit status:\n"
    "  0  found (parse: the page was read; export: every word found, with --anki every note in Anki)\n"
    "  1  not found (export: some words not found; ocr: no text in the picture)\n"
    "  2  usage error (ocr: not a PNG or JPEG picture, or one over 8000×8000 pixels)\n"
    "  3  network or service failure (the dictionary site or a translation service; with --anki:\n"
    "     Anki not reached, or refusing a note: the notes wait in the library)\n"
    "  4  other failure (a file that cannot be read, the library that cannot be opened or, with --anki,\n"
    "     written to keep the notes that Anki did not take, ...)\n";

}  // namespace

int usage_error(const std::string& message) {
    std::cerr << "tarvel-ja-cli: " << message << "\n" << USAGE;
    return EXIT_USAGE;
}

int show_help(const char* text) {
    std::cout << text << "\n" << EXIT_HELP;
    std::cout.flush();
    return EXIT_FOUND;
}

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as not set.
    return v != nullptr && *v != '\0';
}

bool write_out(const std::string& s) {
    std::cout << s;
    // Without the flush a full disk or closed pipe might show only after the stream's state has
    // been returned as success.
    std::cout.flush();
    return static_cast<bool>(std::cout);
}

std::optional<int> whole_number(std::string_view s) {
    int n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // The whole text must be a number: "12" gives 12, but "12x" stops short of the end, "-1" is
    // negative, and empty or overflowing input sets ec. from_chars also takes no leading space or
    // plus sign.
    if (ec != std::errc() || end != s.data() + s.size() || n < 0) return std::nullopt;
    return n;
}

std::optional<std::string> read_file(const std::string& path, std::string& bytes) {
    std::error_code ec;
    // Tested first because opening a directory for reading can succeed and fail only later. With
    // ec a missing path does not throw; it goes on to the open, which reports the reason.
    if (std::filesystem::is_directory(path, ec)) return "it is a directory";
    std::ifstream in(path, std::ios::binary);
    // errno is read at once, before another call can overwrite it.
    if (!in) return std::string(std::strerror(errno));
    try {
        // The iterators read straight from the stream's buffer, where a failure can surface as an
        // exception. Whatever bytes held before is replaced.
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return "read error";
    }
    if (in.bad()) return "read error";
    return std::nullopt;
}

std::optional<std::string> read_input(const std::string& file, std::string& bytes) {
    // "-" means standard input, read until it ends; a file of that name has to be given as "./-".
    if (file != "-") return read_file(file, bytes);
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) return "read error";
    return std::nullopt;
}

UserSetup user_setup(WithAnki with_anki) {
    // The order matters: the context is made from the settings, the keys come through the context,
    // and the Anki target needs both settings and keys.
    UserSetup setup{load_settings(), {}, {}, {}};
    SystemKeyStore store;
    setup.context = make_search_context(setup.settings, store);
    // Without an event loop the store has answered already.
    setup.keys = setup.context.keys->wait().value_or(RememberedKeys{});
    if (with_anki == WithAnki::Yes) setup.anki = anki_target(setup.settings, setup.keys.anki);
    return setup;
}

}  // namespace tarvel::cli::detail
