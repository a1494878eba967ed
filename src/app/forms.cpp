#include "app/forms.h"

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <system_error>
#include <thread>

#include "app/error_log.h"
#include "site/client.h"
#include "text/cancel.h"
#include "text/error.h"
#include "text/files.h"
#include "text/home.h"
#include "text/unicode.h"

namespace tarvel {

namespace {

// N-gram suggestions compare the word with the whole word list, about a
// tenth of a second a word with the Ukrainian dictionary; the edits of the
// typed word (a letter left out, doubled, swapped or mistyped) find a
// typo's spelling in milliseconds, so the dictionary is read without them.
constexpr std::string_view FAST_SUGGESTIONS = "\nMAXNGRAMSUGS 0\n";

// FNV-1a: a name for a text, the same on every run.
std::uint64_t text_hash(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

std::string affix_copy_path(const std::string& aff_text) {
    char name[32];
    std::snprintf(name, sizeof name, "-%016llx.aff", static_cast<unsigned long long>(text_hash(aff_text)));
    return make_cache_dir() + "/" + std::string(HUNSPELL_DICTIONARY) + name;
}

struct HunspellForms::Impl {
    std::unique_ptr<Hunspell> hunspell;
};

HunspellForms::HunspellForms(const std::string& aff_path, const std::string& dic_path)
    : impl_(std::make_unique<Impl>()) {
    std::optional<FileContents> aff = read_regular_file(aff_path);
    if (!aff) throw FileError("read", aff_path, ENOENT);
    if (!file_stamp(dic_path)) throw FileError("read", dic_path, ENOENT);

    // Hunspell reads its affix file by name, so the amended text goes to a
    // file: made once in the cache folder and kept while the system's file
    // stays as it is. Where it cannot be kept, the system's own file serves,
    // with slower suggestions.
    std::string affix = aff_path;
    try {
        const std::string amended = aff->data + std::string(FAST_SUGGESTIONS);
        const std::string copy = affix_copy_path(amended);
        std::optional<FileStamp> kept = file_stamp(copy);
        if (!kept || kept->size != amended.size()) replace_file(copy, amended);
        affix = copy;
    } catch (const std::exception& e) {
        append_log_line("Hunspell affix copy not kept: " + failure_text(e));
    }
    impl_->hunspell = std::make_unique<Hunspell>(affix.c_str(), dic_path.c_str());

    const std::string encoding = impl_->hunspell->get_dict_encoding();
    if (encoding != "UTF-8") throw Error("Hunspell dictionary " + dic_path + " is in " + encoding + ", not UTF-8");
}

HunspellForms::~HunspellForms() = default;

std::vector<std::string> HunspellForms::stems(const std::string& word) {
    std::lock_guard lock(mutex_);
    return impl_->hunspell->stem(word);
}

std::vector<std::string> HunspellForms::suggest(const std::string& word) {
    std::lock_guard lock(mutex_);
    return impl_->hunspell->suggest(word);
}

struct LazyForms::State {
    explicit State(Loader loader) : load(std::move(loader)) {}
    Loader load;
    std::mutex mutex;
    std::condition_variable_any ready;
    bool started = false;
    bool done = false;
    std::shared_ptr<WordForms> forms;
};

LazyForms::LazyForms(Loader load) : state_(std::make_shared<State>(std::move(load))) {}

// The loading thread holds the state itself: nothing here waits for it.
LazyForms::~LazyForms() = default;

void LazyForms::prepare() {
    std::lock_guard lock(state_->mutex);
    if (state_->started) return;
    state_->started = true;
    auto finish = [](const std::shared_ptr<State>& state) {
        std::shared_ptr<WordForms> forms;
        try {
            forms = state->load();
        } catch (const std::exception& e) {
            append_log_line("Hunspell dictionary not loaded: " + failure_text(e));
        }
        std::lock_guard done_lock(state->mutex);
        state->forms = std::move(forms);
        state->done = true;
        state->ready.notify_all();
    };
    try {
        std::thread([state = state_, finish] { finish(state); }).detach();
    } catch (const std::system_error& e) {
        append_log_line("Hunspell dictionary not loaded: " + failure_text(e));
        state_->done = true;
    }
}

WordForms* LazyForms::get(const std::stop_token& stop) {
    prepare();
    std::unique_lock lock(state_->mutex);
    if (!state_->ready.wait(lock, stop, [this] { return state_->done; })) throw Cancelled();
    return state_->forms.get();
}

bool LazyForms::started() const {
    std::lock_guard lock(state_->mutex);
    return state_->started;
}

bool LazyForms::loading() const {
    std::lock_guard lock(state_->mutex);
    return state_->started && !state_->done;
}

bool LazyForms::take_unavailable_note() { return !note_taken_.exchange(true); }

std::shared_ptr<LazyForms> hunspell_forms(std::vector<std::string> dirs) {
    return std::make_shared<LazyForms>([dirs = std::move(dirs)]() -> std::unique_ptr<WordForms> {
        const std::string name(HUNSPELL_DICTIONARY);
        for (const std::string& dir : dirs) {
            const std::string aff = dir + "/" + name + ".aff";
            const std::string dic = dir + "/" + name + ".dic";
            if (file_stamp(aff) && file_stamp(dic)) return std::make_unique<HunspellForms>(aff, dic);
        }
        return nullptr;
    });
}

namespace {

// `word` normalised, unless it is `key` or already in `out`.
void add_form(std::vector<std::string>& out, const std::string& word, const std::string& key) {
    std::string form = normalize_word(word);
    if (form.empty() || form == key) return;
    if (std::find(out.begin(), out.end(), form) != out.end()) return;
    out.push_back(std::move(form));
}

// `word` without spaces and hyphens: a split of the key reads as the key.
std::string unsplit(const std::string& word) {
    std::string out;
    for (char c : word) {
        if (c != ' ' && c != '-') out += c;
    }
    return out;
}

}  // namespace

std::vector<std::string> dictionary_forms(WordForms& forms, const std::string& key) {
    std::vector<std::string> out;
    for (const std::string& stem : forms.stems(key)) {
        add_form(out, stem, key);
        if (out.size() == MAX_DICTIONARY_FORMS) break;
    }
    return out;
}

bool spelled_right(WordForms& forms, const std::string& key) { return !forms.stems(key).empty(); }

std::vector<std::string> spelling_suggestions(WordForms& forms, const std::string& key) {
    std::vector<std::string> out;
    const std::string whole = unsplit(key);
    std::vector<std::string> own_forms;
    for (const std::string& stem : forms.stems(key)) own_forms.push_back(normalize_word(stem));
    // Another form of a word the site lacks leads back to the same nothing.
    const auto loops_back = [&](const std::string& word) {
        if (own_forms.empty()) return false;
        for (const std::string& stem : forms.stems(word)) {
            if (std::find(own_forms.begin(), own_forms.end(), normalize_word(stem)) != own_forms.end()) return true;
        }
        return false;
    };
    for (const std::string& word : forms.suggest(key)) {
        if (unsplit(normalize_word(word)) == whole || loops_back(word)) continue;
        add_form(out, word, key);
        if (out.size() == MAX_SUGGESTIONS) break;
    }
    return out;
}

}  // namespace tarvel
