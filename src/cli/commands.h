#pragma once
// The two commands of tarvel-ja-cli. Each returns the process exit status.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::cli {

inline constexpr int EXIT_FOUND = 0;
inline constexpr int EXIT_NOT_FOUND = 1;
inline constexpr int EXIT_ERROR = 2;

// parse PAGE.html [--word WORD]: the page's articles and tables as one JSON object.
int run_parse(const std::string& path, const std::optional<std::string>& word, std::ostream& out,
              std::ostream& err);

struct LookupOptions {
    std::string word;
    std::string engine = "auto";
    bool translate_examples = true;
    bool show_original = false;
    int max_examples = 0;
    bool json = false;
};

// lookup WORD ...: the window's search, rows on stdout and its status on stderr.
int run_lookup(const LookupOptions& options);

// The whole command line (without the program name).
int run(const std::vector<std::string>& args);

}  // namespace tarvel::cli
