#include "cli/commands.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <thread>

#include "cli/display.h"
#include "cli/json.h"
#include "net/client.h"
#include "parse/page.h"
#include "text/unicode.h"
#include "translate/engine_translator.h"
#include "view/paradigm_rows.h"
#include "app/settings.h"
#include "keystore/keystore.h"
#include "app/status.h"
#include "view/view.h"

namespace tarvel::cli {

namespace {

constexpr const char* USAGE =
    "usage: tarvel-ja-cli parse PAGE.html [--word WORD]\n"
    "       tarvel-ja-cli lookup WORD [--engine auto|free|google|deepl] [--no-examples] [--original]\n"
    "                                 [--max-examples N] [--json]\n";

int usage_error(const std::string& message) {
    std::cerr << "tarvel-ja-cli: " << message << "\n" << USAGE;
    return EXIT_ERROR;
}

// The status line on stderr. On a terminal a spinner runs beside the
// current text while the search works; otherwise only the final text is
// written, one line.
class StatusLine {
public:
    explicit StatusLine(bool terminal) : terminal_(terminal) {}
    ~StatusLine() { stop(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    void show(const std::string& text) {
        if (!terminal_) return;
        {
            std::lock_guard lock(mutex_);
            text_ = text;
        }
        if (!spinner_.joinable()) spinner_ = std::thread([this] { spin(); });
    }

    // Clears the spinner's line, so that what follows starts on a clean one.
    void stop() {
        if (!spinner_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        spinner_.join();
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
    }

    void finish(const std::string& text) {
        stop();
        std::fputs((text + "\n").c_str(), stderr);
        std::fflush(stderr);
    }

private:
    void spin() {
        static constexpr const char* frames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
        std::unique_lock lock(mutex_);
        for (std::size_t n = 0; !stopping_; ++n) {
            std::string line = std::string("\r\x1b[K") + frames[n % std::size(frames)] + " " + text_;
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; });
        }
    }

    bool terminal_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string text_;
    bool stopping_ = false;
    std::thread spinner_;
};

void write_out(const std::string& s) {
    std::cout << s;
    std::cout.flush();
}

bool is_engine_code(std::string_view code) {
    return std::ranges::any_of(ENGINES, [&](const EngineChoice& e) { return e.code == code; });
}

std::optional<int> whole_number(std::string_view s) {
    int n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size() || n < 0) return std::nullopt;
    return n;
}

EngineUrls engine_urls(const Conf& conf) {
    EngineUrls urls;
    urls.google_api_url = conf_text(conf, "google_api_url", urls.google_api_url);
    urls.deepl_free_url = conf_text(conf, "deepl_free_url", urls.deepl_free_url);
    urls.deepl_pro_url = conf_text(conf, "deepl_pro_url", urls.deepl_pro_url);
    urls.google_free_url = conf_text(conf, "google_free_url", urls.google_free_url);
    return urls;
}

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

    bool is_option(std::string_view name) const {
        const std::string& a = args[i];
        return a == name || (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=');
    }
};

// The whole file, or what kept it from being read.
std::optional<std::string> read_file(const std::string& path, std::string& bytes) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return "it is a directory";
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string(std::strerror(errno));
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return "read error";
    }
    if (in.bad()) return "read error";
    return std::nullopt;
}

int parse_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    std::optional<std::string> path;
    std::optional<std::string> word;
    std::string error;
    while (!r.done()) {
        if (r.is_option("--word")) {
            word = r.value_of("--word", error);
            if (!word) return usage_error(error);
        } else if (r.current().starts_with("--") && r.current() != "--") {
            return usage_error("unknown option " + r.current());
        } else if (!path) {
            path = r.current();
            ++r.i;
        } else {
            return usage_error("parse takes one page");
        }
    }
    if (!path) return usage_error("parse needs a page file");
    return run_parse(*path, word, std::cout, std::cerr);
}

int lookup_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    LookupOptions o;
    bool have_word = false;
    std::string error;
    while (!r.done()) {
        if (r.is_option("--engine")) {
            auto v = r.value_of("--engine", error);
            if (!v) return usage_error(error);
            if (!is_engine_code(*v)) return usage_error("unknown engine " + *v);
            o.engine = *v;
        } else if (r.is_option("--max-examples")) {
            auto v = r.value_of("--max-examples", error);
            if (!v) return usage_error(error);
            auto n = whole_number(*v);
            if (!n) return usage_error("--max-examples needs a whole number from 0");
            o.max_examples = *n;
        } else if (r.current() == "--no-examples") {
            o.translate_examples = false;
            ++r.i;
        } else if (r.current() == "--original") {
            o.show_original = true;
            ++r.i;
        } else if (r.current() == "--json") {
            o.json = true;
            ++r.i;
        } else if (r.current().starts_with("--")) {
            return usage_error("unknown option " + r.current());
        } else if (!have_word) {
            o.word = r.current();
            have_word = true;
            ++r.i;
        } else {
            return usage_error("lookup takes one word (quote a phrase)");
        }
    }
    if (!have_word) return usage_error("lookup needs a word");
    return run_lookup(o);
}

}  // namespace

int run_parse(const std::string& path, const std::optional<std::string>& word, std::ostream& out,
              std::ostream& err) {
    std::string bytes;
    if (auto problem = read_file(path, bytes)) {
        err << "tarvel-ja-cli: cannot read " << path << ": " << *problem << "\n";
        return EXIT_ERROR;
    }
    std::string page = text::to_valid_utf8(bytes);
    try {
        std::optional<std::string_view> w;
        if (word) w = *word;
        PageResult result = read_page(page, w);
        out << dump_one_line(page_json(result.articles, result.paradigms)) << "\n";
        out.flush();
        return EXIT_FOUND;
    } catch (const std::exception& e) {
        err << "tarvel-ja-cli: " << failure_text(e) << "\n";
        return EXIT_ERROR;
    }
}

int run_lookup(const LookupOptions& o) {
    const std::string word = text::strip(o.word);
    if (word.empty()) return usage_error("lookup needs a word");

    StatusLine status(::isatty(STDERR_FILENO) == 1);
    const bool styled = ::isatty(STDOUT_FILENO) == 1;
    status.show(searching_status(word));
    std::vector<std::string> keys;
    try {
        // The same settings file and remembered keys as the window: the
        // credential store first, then keys an older settings file holds.
        Conf conf = load_conf();
        SystemKeyStore store;
        keys = {remembered_key(store, GOOGLE_KEY_ACCOUNT, conf_text(conf, "google_key")),
                remembered_key(store, DEEPL_KEY_ACCOUNT, conf_text(conf, "deepl_key"))};
        TarvelClient client(conf_text(conf, "base_url", BASE_URL));
        Translator translator(keys[1], keys[0], o.engine, engine_urls(conf));

        std::vector<Article> articles = client.lookup(word);
        if (articles.empty()) {
            status.stop();
            if (o.json) write_out("[]\n");
            status.finish(not_found_status(word));
            return EXIT_NOT_FOUND;
        }

        status.show(std::string(TRANSLATING_STATUS));
        std::vector<ViewRow> rows =
            build_view(articles, translator, o.translate_examples, o.show_original, o.max_examples);
        log_save_outcome(translator.cache_saved);
        for (ViewRow& row : paradigm_rows(client.last_paradigms)) rows.push_back(std::move(row));
        std::string final_status = finished_status(word, translator.warning, translator.last_engine);

        status.stop();
        if (o.json) {
            write_out(dump_one_line(rows_json(rows)) + "\n");
        } else {
            write_out(styled ? styled_text(rows) : plain_text(rows));
        }
        status.finish(final_status);
        return EXIT_FOUND;
    } catch (const std::exception& e) {
        append_error_log(word, e, keys);
        status.finish(error_status(e, keys));
        return EXIT_ERROR;
    }
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("no command given");
    if (args[0] == "parse") return parse_command(args);
    if (args[0] == "lookup") return lookup_command(args);
    if (args[0] == "-h" || args[0] == "--help") {
        std::cout << USAGE;
        return EXIT_FOUND;
    }
    return usage_error("unknown command " + args[0]);
}

}  // namespace tarvel::cli
