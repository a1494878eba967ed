#include "app/forms.h"

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>

#include "app/status.h"
#include "net/client.h"
#include "text/error.h"
#include "text/files.h"
#include "text/unicode.h"

namespace tarvel {

namespace {

// N-gram suggestions compare the word with the whole word list, about a
// tenth of a second a word with the Ukrainian dictionary; the edits of the
// typed word (a letter left out, doubled, swapped or mistyped) find a
// typo's spelling in milliseconds, so the dictionary is read without them.
constexpr std::string_view FAST_SUGGESTIONS = "\nMAXNGRAMSUGS 0\n";

std::string random_suffix() {
    std::random_device device;
    std::uniform_int_distribution<unsigned long> pick;
    return std::to_string(pick(device));
}

}  // namespace

struct HunspellForms::Impl {
    std::unique_ptr<Hunspell> hunspell;
};

HunspellForms::HunspellForms(const std::string& aff_path, const std::string& dic_path) : impl_(std::make_unique<Impl>()) {
    std::optional<FileContents> aff = read_regular_file(aff_path);
    if (!aff) throw FileError("read", aff_path, ENOENT);
    if (!file_stamp(dic_path)) throw FileError("read", dic_path, ENOENT);

    // Hunspell reads its affix file by name, so the amended copy is written
    // to a private file that is gone once the dictionary is read.
    std::filesystem::path copy =
        std::filesystem::temp_directory_path() / ("tarvel_ja_" + std::string(HUNSPELL_DICTIONARY) + "_" + random_suffix() + ".aff");
    replace_file(copy.string(), aff->data + std::string(FAST_SUGGESTIONS));
    try {
        impl_->hunspell = std::make_unique<Hunspell>(copy.c_str(), dic_path.c_str());
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(copy, ignored);
        throw;
    }
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);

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

std::vector<std::string> hunspell_dirs(const Conf& conf) {
    std::string dir = conf_text(conf, "hunspell_dir");
    if (!dir.empty()) return {dir};
    return {"/usr/share/hunspell", "/usr/local/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts"};
}

LazyForms::LazyForms(Loader load) : load_(std::move(load)) {}

LazyForms::~LazyForms() {
    // The loading thread reads this object's loader: it must end first.
    if (loaded_.valid()) loaded_.wait();
}

void LazyForms::prepare() {
    std::call_once(started_, [this] {
        started_flag_ = true;
        loaded_ = std::async(std::launch::async, [this]() -> std::shared_ptr<WordForms> {
                      try {
                          return std::shared_ptr<WordForms>(load_());
                      } catch (const std::exception& e) {
                          append_log_line("Hunspell dictionary not loaded: " + failure_text(e));
                          return nullptr;
                      }
                  }).share();
    });
}

WordForms* LazyForms::get() {
    prepare();
    return loaded_.get().get();
}

bool LazyForms::take_unavailable_note() { return !note_taken_.exchange(true); }

std::shared_ptr<LazyForms> hunspell_forms(const Conf& conf) {
    return std::make_shared<LazyForms>([dirs = hunspell_dirs(conf)]() -> std::unique_ptr<WordForms> {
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

std::vector<std::string> spelling_suggestions(WordForms& forms, const std::string& key) {
    std::vector<std::string> out;
    const std::string whole = unsplit(key);
    for (const std::string& word : forms.suggest(key)) {
        if (unsplit(normalize_word(word)) == whole) continue;
        add_form(out, word, key);
        if (out.size() == MAX_SUGGESTIONS) break;
    }
    return out;
}

}  // namespace tarvel
