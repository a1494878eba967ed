// tarvel-ja-cli ocr with the real Tesseract, on pictures drawn here: what it
// prints, its JSON, and how it ends on a picture without text or no picture.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/run_cli.h"
#include "common/rendered_text.h"

namespace tarvel::test {
namespace {

using tarvel::testing::rendered;
using tarvel::testing::TextPicture;

// The text of a paragraph, cut at a line's end with a hyphen, with ґ, є, ї and an apostrophe.
constexpr const char* PARAGRAPH_LINES =
    "Ґудзик упав на ґанок, і всі по-\n"
    "бачили, що він їхній. Пам’ятаю,\n"
    "як ми сміялися цілий вечір.";
// The same words as they should come out: "по-" and "бачили" become one word, and the other line
// break becomes a space.
constexpr const char* PARAGRAPH =
    "Ґудзик упав на ґанок, і всі побачили, що він їхній. Пам’ятаю, як ми сміялися цілий вечір.";

// Any apostrophe read as the one the site writes most, for comparing.
std::string one_apostrophe(std::string s) {
    // Both are letters or marks outside ASCII that a reading may give for the same sign, so a test
    // that compares whole paragraphs does not hang on which one was chosen.
    for (const char* other : {"\u2019", "\u02BC"}) {
        // Searching from the start each time still ends, since the "'" put in contains neither
        // sign. The length is counted in bytes: U+2019 takes three in UTF-8 and U+02BC two, and
        // replacing fewer would leave broken text behind.
        for (std::size_t at; (at = s.find(other)) != std::string::npos;) s.replace(at, std::string(other).size(), "'");
    }
    return s;
}

// Draws a picture into a directory of its own and runs the program on it. GoogleTest builds a new
// fixture for each test, so files and anything kept in the home directory do not pass from one
// test to the next.
class OcrCli : public ::testing::Test {
protected:
    // Saved in the format its name ends in.
    std::string picture(const TextPicture& p, const std::string& name) {
        const std::string path = dir_.file(name);
        // A failed save is reported here but does not stop the test, so the path is returned all
        // the same and later checks may fail because of it.
        EXPECT_TRUE(rendered(p).save(QString::fromStdString(path)));
        return path;
    }
    CliResult ocr(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        // The subcommand goes first and the caller's arguments follow in their order, so tests
        // give only the picture and its options.
        std::vector<std::string> all{"ocr"};
        all.insert(all.end(), args.begin(), args.end());
        return run_cli(all, home_.path.string(), env);
    }

    TempDir dir_;
    TempDir home_;
};

TEST_F(OcrCli, ReadsOneWord) {
    const CliResult r = ocr({picture({.text = "Словник", .pixel_size = 16, .width = 200}, "word.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Словник\n");
}

TEST_F(OcrCli, ReadsAJpegPicture) {
    const CliResult r = ocr({picture({.text = "Словник", .pixel_size = 16, .width = 200}, "word.jpg")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Словник\n");
}

TEST_F(OcrCli, ReadsAParagraphAsOneLineWithTheCutWordWholeAndGeRepaired) {
    const CliResult r = ocr({picture({.text = PARAGRAPH_LINES, .pixel_size = 16, .width = 420}, "paragraph.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Both sides go through the same replacement, because the expected paragraph itself holds
    // U+2019. The line end belongs to the expected output.
    EXPECT_EQ(one_apostrophe(r.out), one_apostrophe(std::string(PARAGRAPH) + "\n"));
}

TEST_F(OcrCli, ReadsLightTextOnADarkGround) {
    const CliResult r =
        ocr({picture({.text = PARAGRAPH_LINES, .pixel_size = 14, .dark = true, .width = 420}, "dark.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(one_apostrophe(r.out), one_apostrophe(std::string(PARAGRAPH) + "\n"));
}

TEST_F(OcrCli, JsonGivesEachWordWithItsBoxAndConfidence) {
    const TextPicture p{.text = "Ясна зоря", .pixel_size = 18, .width = 300, .margin = 20};
    const CliResult r = ocr({picture(p, "words.png"), "--json"});
    // Stops here on failure, since parsing output that is not JSON would throw and hide the
    // program's own message.
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["text"], "Ясна зоря");
    // The count must be certain before the words are indexed: reading past the end of a const JSON
    // array is undefined.
    ASSERT_EQ(j["words"].size(), 2u);
    EXPECT_EQ(j["words"][0]["text"], "Ясна");
    EXPECT_EQ(j["words"][1]["text"], "зоря");
    for (const auto& w : j["words"]) {
        // Within the drawn line: the margin's edge to a line of 18 px, in the picture's own pixels.
        EXPECT_GE(w["box"]["x"].get<int>(), p.margin - 3);
        EXPECT_GE(w["box"]["y"].get<int>(), p.margin - 3);
        // With a margin of 20 a box may start no earlier than 17 and end no lower than 50. Boxes
        // left in the pixels of an enlarged picture would fall outside this.
        EXPECT_LE(w["box"]["y"].get<int>() + w["box"]["height"].get<int>(), p.margin + 30);
        EXPECT_GT(w["box"]["width"].get<int>(), 20);
        EXPECT_GT(w["confidence"].get<double>(), 60.0);
    }
    // Words come in reading order, so the first must lie to the left of the second.
    EXPECT_LT(j["words"][0]["box"]["x"].get<int>(), j["words"][1]["box"]["x"].get<int>());
}

TEST_F(OcrCli, APictureWithoutTextEndsWithOne) {
    const CliResult r = ocr({picture({.text = "", .width = 600, .height = 120}, "empty.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("文字を読み取れませんでした"), std::string::npos) << r.err;
}

// Takes two different failures, a text file with a picture's name and a path where nothing exists,
// and expects the same status and wording for both.
TEST_F(OcrCli, WhatIsNoPictureEndsWithTwo) {
    dir_.write("notes.png", "Словник\n");
    for (const std::string& path : {dir_.file("notes.png"), dir_.file("missing.png")}) {
        const CliResult r = ocr({path});
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_NE(r.err.find("is not"), std::string::npos) << r.err;
    }
}

TEST_F(OcrCli, APictureOverTheBoundEndsWithTwo) {
    const std::string path = dir_.file("wide.png");
    // Only the width is large; at two pixels high the picture has few pixels in all, so it is the
    // side that gets it refused. The message must give the size.
    QImage wide(8001, 2, QImage::Format_Grayscale8);
    // QImage leaves its pixels uninitialised, so they are set before saving.
    wide.fill(255);
    ASSERT_TRUE(wide.save(QString::fromStdString(path), "PNG"));
    const CliResult r = ocr({path});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("8001×2"), std::string::npos) << r.err;
}

TEST_F(OcrCli, WithoutUkrainianDataTheMessageNamesThePackage) {
    const std::filesystem::path eng = "/usr/share/tesseract-ocr/5/tessdata/eng.traineddata";
    // A symlink can be made to a file that does not exist, so the target is checked first.
    // Otherwise the test could pass with no data at all instead of with English only.
    ASSERT_TRUE(std::filesystem::exists(eng));
    std::filesystem::create_symlink(eng, dir_.path / "eng.traineddata");
    const std::string word = picture({.text = "Словник", .width = 200}, "word.png");
    // The directory holds English data and no Ukrainian, which must end with a status of its own,
    // 4, and not as an unreadable picture (2) or one without text (1).
    const CliResult r = ocr({word}, {"TESSDATA_PREFIX=" + dir_.path.string()});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("tesseract-ocr-ukr"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tarvel::test
