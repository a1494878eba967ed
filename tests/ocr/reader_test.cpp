// Tesseract is loaded by the first picture that has something to read, not before.
#include <gtest/gtest.h>

#include "ocr/reader.h"

namespace tarvel::ocr {
namespace {

TEST(Reader, LoadsOnTheFirstPictureWithSomethingToRead) {
    TextReader reader;
    EXPECT_FALSE(reader.loaded());
    const Reading blank = reader.read(GreyImage::filled(600, 120, 255));
    EXPECT_TRUE(blank.words.empty());
    EXPECT_EQ(blank.text, "");
    EXPECT_FALSE(reader.loaded());

    // A black square: something to look at, nothing to read.
    GreyImage square = GreyImage::filled(600, 120, 255);
    for (int y = 40; y < 80; ++y) {
        for (int x = 280; x < 320; ++x) square.at(x, y) = 0;
    }
    reader.read(square);
    EXPECT_TRUE(reader.loaded());
}

TEST(Reader, WithoutUkrainianDataNamesThePackage) {
    TextReader reader("/nonexistent/tessdata");
    try {
        reader.load();
        FAIL() << "loaded without data";
    } catch (const MissingOcrData& e) {
        EXPECT_NE(std::string(e.what()).find("tesseract-ocr-ukr"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(reader.loaded());
}

}  // namespace
}  // namespace tarvel::ocr
