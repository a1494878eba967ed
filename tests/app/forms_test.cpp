// Word forms: the Hunspell dictionary, the forms and suggestions a search
// takes from it, and loading it once on a thread of its own.
#include "app/forms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "common/files.h"
#include "common/tiny_dictionary.h"

namespace tarvel {
namespace {

using testing::TempDir;

// Answers from tables, so that the filtering is seen on its own.
class TableForms : public WordForms {
public:
    std::vector<std::string> stem_list, suggest_list;
    std::vector<std::string> stems(const std::string&) override { return stem_list; }
    std::vector<std::string> suggest(const std::string&) override { return suggest_list; }
};

TEST(DictionaryForms, NormalisedWithoutTheWordItselfOrRepeatsAtMostThree) {
    TableForms forms;
    forms.stem_list = {"ліс", "Ліса", "ліса", "ліс", "лісо́вий", "лісник", "лісок"};
    EXPECT_EQ(dictionary_forms(forms, "ліса"), (std::vector<std::string>{"ліс", "лісовий", "лісник"}));
    forms.stem_list = {"рука"};
    EXPECT_TRUE(dictionary_forms(forms, "рука").empty());
}

TEST(SpellingSuggestions, DropTheWordItsSplitsAndRepeatsAtMostFive) {
    TableForms forms;
    forms.suggest_list = {"пролітає", "Політає", "про літає", "про-літає", "пролітаєш", "політає",
                          "прилітає", "пролітав", "промітає", "пролізає"};
    EXPECT_EQ(spelling_suggestions(forms, "пролітає"),
              (std::vector<std::string>{"політає", "пролітаєш", "прилітає", "пролітав", "промітає"}));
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

TEST(HunspellForms, MissingFilesAndOtherEncodingsAreErrors) {
    TempDir dir;
    EXPECT_THROW(HunspellForms(dir.file("uk_UA.aff"), dir.file("uk_UA.dic")), FileError);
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
        ASSERT_FALSE(forms_found.empty()) << typed;
        EXPECT_EQ(forms_found.front(), form) << typed;
    }
    std::vector<std::string> offered = spelling_suggestions(forms, "прлітати");
    EXPECT_NE(std::find(offered.begin(), offered.end(), "пролітати"), offered.end());
}

TEST(HunspellDirs, SettingOverridesTheSystemFolders) {
    EXPECT_EQ(hunspell_dirs(Conf{{"hunspell_dir", "/opt/dicts"}}), std::vector<std::string>{"/opt/dicts"});
    EXPECT_EQ(hunspell_dirs(Conf::object()).front(), "/usr/share/hunspell");
}

TEST(LazyForms, LoadsOnceOnAnotherThreadOnlyWhenAsked) {
    std::atomic<int> loads{0};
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
    EXPECT_EQ(lazy.get(), first);
    EXPECT_EQ(loads, 1);
    EXPECT_NE(loaded_on, std::this_thread::get_id());
}

TEST(LazyForms, MissingDictionaryIsNullAndSaidOnce) {
    TempDir empty;
    std::shared_ptr<LazyForms> lazy = hunspell_forms(Conf{{"hunspell_dir", empty.path.string()}});
    EXPECT_EQ(lazy->get(), nullptr);
    EXPECT_TRUE(lazy->take_unavailable_note());
    EXPECT_FALSE(lazy->take_unavailable_note());

    testing::write_tiny_dictionary(empty, "dicts");
    std::shared_ptr<LazyForms> found = hunspell_forms(Conf{{"hunspell_dir", empty.file("dicts")}});
    ASSERT_NE(found->get(), nullptr);
    EXPECT_EQ(found->get()->stems("рукою"), std::vector<std::string>{"рука"});
}

}  // namespace
}  // namespace tarvel
