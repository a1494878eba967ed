// The commands on the learner's own library: stars, and search in what was read.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <utility>

#include "app/error_log.h"
#include "app/fulltext.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "text/home.h"

namespace tarvel::cli {

namespace {

bool print(const std::string& s) {
    std::cout << s;
    std::cout.flush();
    return static_cast<bool>(std::cout);
}

// The index's progress on stderr, once it has taken longer than a second:
// redrawn in place on a terminal, a line every second otherwise.
class IndexBar {
public:
    explicit IndexBar(bool terminal) : terminal_(terminal) {}

    void show(std::size_t done, std::size_t total) {
        const auto now = Clock::now();
        if (now - start_ < std::chrono::seconds(1)) return;
        if (!terminal_ && shown_ && now - last_ < std::chrono::seconds(1) && done < total) return;
        shown_ = true;
        last_ = now;
        const std::string line = "本文の索引を作成中… " + std::to_string(done) + "/" + std::to_string(total);
        if (terminal_) {
            std::cerr << "\r\x1b[K" << line;
        } else {
            std::cerr << line << "\n";
        }
        std::cerr.flush();
    }

    void finish(std::size_t done) {
        if (!shown_) return;
        if (terminal_) std::cerr << "\r\x1b[K";
        std::cerr << "本文の索引を作成しました（" << done << " ページ）\n";
        std::cerr.flush();
    }

private:
    bool terminal_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_;
};

}  // namespace

int run_star(const std::vector<std::string>& words, bool star) {
    try {
        make_data_dir();
        Library library(Library::default_path());
        if (library.read_only()) {
            std::cerr << "tarvel-ja-cli: " << library.read_only_note() << "\n";
            return EXIT_OTHER;
        }
        std::string out;
        bool all = true;
        for (const std::string& word : words) {
            if (star) {
                out += "★ " + library.star(word) + "\n";
            } else if (std::optional<std::string> was = library.unstar(word)) {
                out += "☆ " + *was + "\n";
            } else {
                std::cerr << "tarvel-ja-cli: " << headword_key(word) << " has no star\n";
                all = false;
            }
        }
        if (!print(out)) {
            std::cerr << "tarvel-ja-cli: cannot write the output\n";
            return EXIT_OTHER;
        }
        return all ? EXIT_FOUND : EXIT_NOT_FOUND;
    } catch (const std::exception& e) {
        std::cerr << "tarvel-ja-cli: " << failure_text(e) << "\n";
        return EXIT_OTHER;
    }
}

int run_find(const FindOptions& o) {
    try {
        std::vector<FindHit> hits;
        bool cut = false;
        // No file yet: nothing was read, and nothing needs creating.
        const std::string path = Library::default_path();
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            SearchServices services = make_services(load_settings(), {translation_cache_path(), path});
            if (!services.library) {
                std::cerr << "tarvel-ja-cli: " << services.library_note << "\n";
                return EXIT_OTHER;
            }
            Library& library = *services.library;
            if (library.read_only()) std::cerr << "tarvel-ja-cli: " << library.read_only_note() << "\n";
            // Pages kept before the index existed are read first.
            IndexBar bar(capable_terminal(STDERR_FILENO));
            const std::size_t indexed = index_kept_pages(
                library, *services.translator, [&](std::size_t done, std::size_t total) { bar.show(done, total); });
            bar.finish(indexed);
            FindResult found = library.find_texts(o.query, o.limit);
            cut = found.query_cut;
            hits = std::move(found.hits);
        } else {
            cut = find_query(o.query).cut;
        }
        if (cut) {
            std::cerr << "tarvel-ja-cli: 検索語が長すぎるため、最初の " << FIND_QUERY_CHARACTERS
                      << " 文字だけで検索しました\n";
        }

        std::string out;
        if (o.json) {
            Json list = Json::array();
            for (const FindHit& hit : hits) {
                Json parts = Json::array();
                for (const SnippetPiece& p : hit.snippet) parts.push_back(Json{{"text", p.text}, {"match", p.matched}});
                list.push_back(Json{{"word", hit.word},
                                    {"headword", hit.headword},
                                    {"sense", hit.sense},
                                    {"kind", to_string(hit.kind)},
                                    {"snippet", marked_snippet(hit.snippet)},
                                    {"parts", parts},
                                    {"starred", hit.starred}});
            }
            out = dump_one_line(list) + "\n";
        } else {
            const char* no_colour = std::getenv("NO_COLOR");
            const bool colour = capable_terminal(STDOUT_FILENO) && (no_colour == nullptr || *no_colour == '\0');
            for (const FindHit& hit : hits) {
                const std::string snippet =
                    colour ? marked_snippet(hit.snippet, "\x1b[1;33m", "\x1b[0m") : marked_snippet(hit.snippet);
                out += hit.headword + "\t" + hit.sense + "\t" + snippet + "\n";
            }
        }
        if (!print(out)) {
            std::cerr << "tarvel-ja-cli: cannot write the output\n";
            return EXIT_OTHER;
        }
        return hits.empty() ? EXIT_NOT_FOUND : EXIT_FOUND;
    } catch (const std::exception& e) {
        std::cerr << "tarvel-ja-cli: " << failure_text(e) << "\n";
        return EXIT_OTHER;
    }
}

}  // namespace tarvel::cli
