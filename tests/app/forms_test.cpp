// Word forms: the Hunspell dictionary, the forms and suggestions a search
// takes from it, and loading it once on a thread of its own.
#include "app/forms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <thread>

#include "common/files.h"
#include "app/settings.h"
#include "common/tiny_dictionary.h"
#include "text/cancel.h"
#include "text/files.h"

namespace tarvel {
namespace {

using testing::TempDir;

// Answers from tables, so that the filtering is seen on its own.
class TableForms : public WordForms {
public:
    // Set directly by each test and returned whatever word is asked about; a list left empty acts
    // like a dictionary that knows nothing.
    std::vector<std::string> stem_list, suggest_list;
    std::vector<std::string> stems(const std::string&) override { return stem_list; }
    std::vector<std::string> suggest(const std::string&) override { return suggest_list; }
};

TEST(DictionaryForms, NormalisedWithoutTheWordItselfOrRepeatsAtMostThree) {
    TableForms forms;
    // Results are compared after clean-up: "Ліса" lowers to the typed word and goes, the second
    // "ліс" is a repeat, and "лісо́вий" loses its stress mark. "лісок" would be a fourth form, so
    // the limit drops it.
    forms.stem_list = {"ліс", "Ліса", "ліса", "ліс", "лісо́вий", "лісник", "лісок"};
    EXPECT_EQ(dictionary_forms(forms, "ліса"), (std::vector<std::string>{"ліс", "лісовий", "лісник"}));
    forms.stem_list = {"рука"};
    EXPECT_TRUE(dictionary_forms(forms, "рука").empty());
}

TEST(SpellingSuggestions, DropTheWordItsSplitsAndRepeatsAtMostFive) {
    TableForms forms;
    // The stem list stays empty here, so only the text itself decides. "Політає" is lowered and
    // takes the place of the later "політає"; both the spaced and the hyphenated split go. That
    // leaves six words, and "пролізає" falls to the limit of five.
    forms.suggest_list = {"пролітає", "Політає", "про літає", "про-літає", "пролітаєш", "політає",
                          "прилітає", "пролітав", "промітає", "пролізає"};
    EXPECT_EQ(spelling_suggestions(forms, "пролітає"),
              (std::vector<std::string>{"політає", "пролітаєш", "прилітає", "пролітав", "промітає"}));
}

// Answers word by word.
class WordTableForms : public WordForms {
public:
    std::map<std::string, std::vector<std::string>> stem_table;
    std::vector<std::string> suggest_list;
    // A word without an entry gives an empty list, which is how spelled_right() is made to answer
    // false for "ґуґлитя".
    std::vector<std::string> stems(const std::string& word) override {
        auto it = stem_table.find(word);
        return it == stem_table.end() ? std::vector<std::string>{} : it->second;
    }
    std::vector<std::string> suggest(const std::string&) override { return suggest_list; }
};

// A suggestion that is a form of the typed word's own dictionary form leads
// back to the page the site lacks.
TEST(SpellingSuggestions, LeaveOutFormsOfTheTypedWordsOwnWords) {
    WordTableForms forms;
    // "Ґуґлити" has a capital to show that stems are compared without regard to case. "ґулити" has
    // two stems, and sharing just one of them with the typed word is enough to leave it out.
    forms.stem_table = {{"ґуґлити", {"ґуґлити"}},  {"ґуґлили", {"ґуґлити"}}, {"ґуґлить", {"Ґуґлити"}},
                        {"ґуґлите", {"ґуґлити"}},  {"гуляти", {"гуляти"}},   {"ґулити", {"ґулити", "ґуґлити"}},
                        {"гуглити", {"гуглити"}}};
    forms.suggest_list = {"ґуґлили", "ґуґлить", "гуглити", "ґуґлите", "ґулити", "гуляти"};
    EXPECT_EQ(spelling_suggestions(forms, "ґуґлити"), (std::vector<std::string>{"гуглити", "гуляти"}));
    EXPECT_TRUE(spelled_right(forms, "ґуґлити"));
    // A word the dictionary does not know has no forms to loop back to.
    EXPECT_FALSE(spelled_right(forms, "ґуґлитя"));
    // The same list now passes unfiltered, because the typed word has no stems to share; "гуляти"
    // is missing only as the sixth of at most five.
    EXPECT_EQ(spelling_suggestions(forms, "ґуґлитя"),
              (std::vector<std::string>{"ґуґлили", "ґуґлить", "гуглити", "ґуґлите", "ґулити"}));
}

TEST(HunspellForms, TinyDictionaryGivesStemsAndSuggestions) {
    TempDir dir;
    testing::write_tiny_dictionary(dir);
    HunspellForms forms(dir.file("uk_UA.aff"), dir.file("uk_UA.dic"));
    EXPECT_EQ(forms.stems("пролітає"), std::vector<std::string>{"пролітати"});
    EXPECT_EQ(forms.stems("рукою"), std::vector<std::string>{"рука"});
    EXPECT_TRUE(forms.stems("ябвгд").empty());
    EXPECT_EQ(spelling_suggestions(forms, "пролітаті"), std::vector<std::string>{"пролітати"});
}

// The cache folder of the program points at a scratch folder while it lives.
class ScratchCache {
public:
    // Both members are initialised before this body runs, so saved_ already holds the old value
    // when the variable is overwritten. The environment belongs to the whole process, so the
    // object must exist before the code that looks up the cache folder runs.
    ScratchCache() { setenv("XDG_CACHE_HOME", dir.path.c_str(), 1); }
    ~ScratchCache() {
        // An unset variable and an empty one are different states, so the first is restored by
        // unsetting it.
        if (saved_) {
            setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_CACHE_HOME");
        }
    }
    // A copy would restore the variable a second time, possibly while another object still relies
    // on the scratch folder.
    ScratchCache(const ScratchCache&) = delete;
    ScratchCache& operator=(const ScratchCache&) = delete;
    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        // With the error code, a folder that cannot be opened gives an empty list instead of an
        // exception. The order of entries is unspecified, so whole lists compare reliably only
        // while there is at most one file.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path, ec)) {
            if (e.is_regular_file()) out.push_back(e.path());
        }
        return out;
    }
    TempDir dir;

private:
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv changes the variable.
    std::optional<std::string> saved_ =
        std::getenv("XDG_CACHE_HOME") ? std::optional<std::string>(std::getenv("XDG_CACHE_HOME")) : std::nullopt;
};

TEST(HunspellForms, AffixCopyIsMadeOnceInThePrivateCacheFolder) {
    ScratchCache cache;
    TempDir dir;
    testing::write_tiny_dictionary(dir);
    { HunspellForms first(dir.file("uk_UA.aff"), dir.file("uk_UA.dic")); }
    std::vector<std::filesystem::path> files = cache.files();
    ASSERT_EQ(files.size(), 1u);
    const std::filesystem::path copy = files[0];
    EXPECT_EQ(copy.parent_path(), cache.dir.path / "tarvel-ja");
    // Masking with perms::all leaves out the set-id and sticky bits, so exactly owner read, write
    // and search must remain: mode 0700.
    EXPECT_EQ(std::filesystem::status(copy.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The copy is the system's text plus one line that turns off Hunspell's n-gram suggestions.
    // The newline in front keeps that line separate even when the affix file does not end with
    // one.
    EXPECT_EQ(testing::read_file(copy.string()), dir.read("uk_UA.aff") + "\nMAXNGRAMSUGS 0\n");
    // Kept to tell reuse from rewriting: a copy rewritten under the same name would pass the
    // comparison of paths, but after the pause below its time would differ.
    const auto written = std::filesystem::last_write_time(copy);

    // Used again as it is while the system's file stays the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HunspellForms second(dir.file("uk_UA.aff"), dir.file("uk_UA.dic"));
    EXPECT_EQ(second.stems("рукою"), std::vector<std::string>{"рука"});
    EXPECT_EQ(cache.files(), files);
    EXPECT_EQ(std::filesystem::last_write_time(copy), written);

    // A changed system file gets a copy of its own.
    dir.write("uk_UA.aff", dir.read("uk_UA.aff") + "\n# changed\n");
    HunspellForms third(dir.file("uk_UA.aff"), dir.file("uk_UA.dic"));
    // The earlier copy stays beside the new one, so changed contents must lead to a different file
    // name.
    EXPECT_EQ(cache.files().size(), 2u);
    EXPECT_EQ(third.stems("пролітає"), std::vector<std::string>{"пролітати"});
}

TEST(HunspellForms, WithoutACacheFolderTheSystemFileServes) {
    ScratchCache cache;
    // A regular file under the folder's name keeps the folder from being created, which forces the
    // fallback to the affix file as given.
    testing::write_file(cache.dir.file("tarvel-ja"), "a file where the folder belongs");
    TempDir dir;
    testing::write_tiny_dictionary(dir);
    HunspellForms forms(dir.file("uk_UA.aff"), dir.file("uk_UA.dic"));
    EXPECT_EQ(forms.stems("рукою"), std::vector<std::string>{"рука"});
}

TEST(HunspellForms, MissingFilesAndOtherEncodingsAreErrors) {
    TempDir dir;
    EXPECT_THROW(HunspellForms(dir.file("uk_UA.aff"), dir.file("uk_UA.dic")), FileError);
    // Both files exist now, so the error comes from the declared encoding and not from a missing
    // file.
    dir.write("uk_UA.aff", "SET ISO8859-1\n");
    dir.write("uk_UA.dic", "1\nword\n");
    EXPECT_THROW(HunspellForms(dir.file("uk_UA.aff"), dir.file("uk_UA.dic")), Error);
}

// The system's Ukrainian dictionary, where it is installed: the forms a
// reader meets in running text.
TEST(HunspellForms, SystemDictionaryFindsDictionaryForms) {
    const std::string dir = "/usr/share/hunspell";
    if (!std::filesystem::exists(dir + "/uk_UA.dic")) GTEST_SKIP() << "no uk_UA dictionary in " << dir;
    HunspellForms forms(dir + "/uk_UA.aff", dir + "/uk_UA.dic");
    const std::pair<const char*, const char*> cases[] = {
        {"пролітає", "пролітати"}, {"рукою", "рука"}, {"яскравого", "яскравий"}, {"ішов", "іти"}};
    for (const auto& [typed, form] : cases) {
        std::vector<std::string> forms_found = dictionary_forms(forms, typed);
        // Stops the test before front() is called on an empty list, which would be undefined.
        ASSERT_FALSE(forms_found.empty()) << typed;
        EXPECT_EQ(forms_found.front(), form) << typed;
    }
    std::vector<std::string> offered = spelling_suggestions(forms, "прлітати");
    // Looked for at any position, since the order of suggestions depends on the installed
    // dictionary.
    EXPECT_NE(std::find(offered.begin(), offered.end(), "пролітати"), offered.end());
    // A word spelled right that the site lacks: none of its own forms come back.
    EXPECT_TRUE(spelled_right(forms, "ґуґлити"));
    for (const std::string& word : spelling_suggestions(forms, "ґуґлити")) {
        const std::vector<std::string> own = forms.stems(word);
        EXPECT_EQ(std::find(own.begin(), own.end(), "ґуґлити"), own.end()) << word;
    }
}

TEST(HunspellDirs, SettingOverridesTheSystemFolders) {
    EXPECT_EQ(settings_from(Conf{{"hunspell_dir", "/opt/dicts"}}).hunspell_dirs,
              std::vector<std::string>{"/opt/dicts"});
    // Without the setting only the first folder is checked, leaving room for further defaults
    // after it.
    EXPECT_EQ(settings_from(Conf::object()).hunspell_dirs.front(), "/usr/share/hunspell");
}

TEST(LazyForms, LoadsOnceOnAnotherThreadOnlyWhenAsked) {
    std::atomic<int> loads{0};
    // Needs no atomic: the loader writes it before returning, and it is read only after get() has
    // waited for that load.
    std::thread::id loaded_on;
    LazyForms lazy([&]() -> std::unique_ptr<WordForms> {
        ++loads;
        loaded_on = std::this_thread::get_id();
        return std::make_unique<TableForms>();
    });
    EXPECT_FALSE(lazy.started());
    EXPECT_EQ(loads, 0);
    lazy.prepare();
    WordForms* first = lazy.get();
    EXPECT_NE(first, nullptr);
    // The second call must give the same object, and the count of 1 shows that prepare() and both
    // get() calls shared one load.
    EXPECT_EQ(lazy.get(), first);
    EXPECT_EQ(loads, 1);
    EXPECT_NE(loaded_on, std::this_thread::get_id());
}

TEST(LazyForms, AStoppedWaitEndsAtOnceAndTheLoadGoesOn) {
    // The loader holds this by reference, so the load has to end before the test does; the second
    // get() below waits for that.
    std::atomic<bool> release{false};
    auto lazy = std::make_unique<LazyForms>([&]() -> std::unique_ptr<WordForms> {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::make_unique<TableForms>();
    });
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
    // The load cannot finish while release is false, so only the stop request, about 50 ms in, can
    // end this wait.
    EXPECT_THROW(lazy->get(stop.get_token()), Cancelled);
    stopper.join();
    EXPECT_TRUE(lazy->loading());
    release = true;
    EXPECT_NE(lazy->get(), nullptr);
    EXPECT_FALSE(lazy->loading());

    // Nobody waits for a load that is not needed: the object goes at once,
    // and its thread ends on its own.
    auto held = std::make_shared<std::atomic<int>>(0);  // 1: let go, 2: ended
    // The shared pointer is captured by value because the loading thread outlives the LazyForms
    // and must not depend on it for the counter.
    lazy = std::make_unique<LazyForms>([held]() -> std::unique_ptr<WordForms> {
        while (*held == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *held = 2;
        return nullptr;
    });
    lazy->prepare();
    // The loader is still spinning on 0 here, and 1 is stored only afterwards. A destructor that
    // joined the thread would therefore never return.
    lazy.reset();
    *held = 1;
    while (*held != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(LazyForms, MissingDictionaryIsNullAndSaidOnce) {
    TempDir empty;
    std::shared_ptr<LazyForms> lazy = hunspell_forms({empty.path.string()});
    EXPECT_EQ(lazy->get(), nullptr);
    // Asked after get(), when the load has already failed. Taking the note clears it, so the
    // second call answers false.
    EXPECT_TRUE(lazy->take_unavailable_note());
    EXPECT_FALSE(lazy->take_unavailable_note());

    testing::write_tiny_dictionary(empty, "dicts");
    std::shared_ptr<LazyForms> found = hunspell_forms({empty.file("dicts")});
    ASSERT_NE(found->get(), nullptr);
    EXPECT_EQ(found->get()->stems("рукою"), std::vector<std::string>{"рука"});
}

}  // namespace
}  // namespace tarvel
