// Making a picture ready for Tesseract: the height of its text, which way
// round its levels are, how far it is scaled; and refusing what is no picture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "ocr/image.h"
#include "ocr/prepare.h"

namespace tarvel::ocr {
namespace {

// A picture of `ground` with bars of `ink` standing for lines of text: each
// bar is (top, height), and as wide as the picture but for a border.
GreyImage bars(int width, int height, const std::vector<std::pair<int, int>>& lines, std::uint8_t ground = 255,
               std::uint8_t ink = 0) {
    GreyImage image = GreyImage::filled(width, height, ground);
    for (auto [top, h] : lines) {
        for (int y = top; y < top + h; ++y) {
            // Letters leave gaps: every fourth column is ground.
            for (int x = 5; x < width - 5; ++x) image.at(x, y) = x % 4 == 0 ? ground : ink;
        }
    }
    return image;
}

TEST(TextHeight, IsTheMiddleLineHeight) {
    EXPECT_EQ(text_height(bars(200, 100, {{10, 12}, {40, 12}, {70, 12}})), 12);
    // One line taller than the rest (a heading, a picture) does not sway it.
    EXPECT_EQ(text_height(bars(200, 160, {{5, 10}, {30, 12}, {60, 60}, {130, 11}})), 12);
    EXPECT_EQ(text_lines(bars(200, 100, {{10, 12}, {40, 12}, {70, 12}})).size(), 3u);
}

TEST(TextHeight, SpecksAndBlankPicturesHaveNone) {
    EXPECT_EQ(text_height(GreyImage::filled(50, 50, 255)), 0);
    EXPECT_EQ(text_height(bars(200, 100, {{10, 2}, {50, 1}})), 0);
    EXPECT_EQ(text_height(bars(200, 100, {{10, 14}}, 200, 190)), 0);  // too faint to be text
}

TEST(Inversion, LightGroundStaysDarkGroundIsTurned) {
    const GreyImage light = bars(300, 60, {{20, 14}}, 240, 30);
    const GreyImage dark = bars(300, 60, {{20, 14}}, 30, 230);
    EXPECT_FALSE(dark_background(light));
    EXPECT_TRUE(dark_background(dark));

    const Prepared from_dark = prepare(dark);
    EXPECT_TRUE(from_dark.inverted);
    EXPECT_EQ(from_dark.image.at(0, 0), 255);  // the margin, as light as the ground
    EXPECT_EQ(from_dark.image.at(from_dark.margin + 2, from_dark.margin + 2), 255 - 30);
    EXPECT_FALSE(prepare(light).inverted);
}

struct ScaleCase {
    int text_height;
    int width;
    int height;
    double factor;
};

// Named in test lists by its figures, not its bytes.
void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << "text " << c.text_height << " px in " << c.width << "x" << c.height;
}

class ScaleBounds : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleBounds, BringsTextNearTheTargetWithinBounds) {
    const ScaleCase& c = GetParam();
    EXPECT_NEAR(scale_for(c.text_height, c.width, c.height), c.factor, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleBounds,
    ::testing::Values(ScaleCase{16, 600, 120, 2.0},                        // small text doubled
                    ScaleCase{8, 600, 120, 4.0},                         // up to the largest factor
                    ScaleCase{3, 600, 120, MAX_UPSCALE},                 // and no further
                    ScaleCase{TARGET_TEXT_HEIGHT, 600, 120, 1.0},        // right already
                    ScaleCase{30, 600, 120, 1.0},                        // nearly right: left sharp
                    ScaleCase{64, 600, 120, 0.5},                        // large text halved
                    ScaleCase{400, 2000, 1000, MAX_DOWNSCALE},           // and no smaller than the bound
                    ScaleCase{8, 4000, 100, MAX_SCALED_SIDE / 4000.0},   // the scaled side stays bounded
                    ScaleCase{8, MAX_IMAGE_SIDE, 100, 1.0},              // a side at the bound: not enlarged
                    ScaleCase{0, 600, 120, 1.0}));                       // no text: as it is

TEST(Scaling, ResamplesToTheFactorsSize) {
    const GreyImage image = bars(100, 40, {{10, 10}});
    const GreyImage doubled = scaled(image, 2.0);
    EXPECT_EQ(doubled.width, 200);
    EXPECT_EQ(doubled.height, 80);
    EXPECT_EQ(text_height(doubled), 20);
    const GreyImage tiny = scaled(GreyImage::filled(3, 3), 0.25);
    EXPECT_EQ(tiny.width, 1);
    EXPECT_EQ(tiny.height, 1);
}

TEST(Prepare, SmallTextIsEnlargedAndOneLineIsSaid) {
    const Prepared one = prepare(bars(300, 24, {{6, 12}}));
    EXPECT_TRUE(one.one_line);
    EXPECT_NEAR(one.scale, 32.0 / 12, 1e-9);
    EXPECT_EQ(one.image.width, 800 + 2 * MARGIN);
    EXPECT_FALSE(prepare(bars(300, 100, {{10, 12}, {40, 12}})).one_line);
}

TEST(Prepare, AnEvenPictureIsBlank) {
    EXPECT_TRUE(prepare(GreyImage::filled(600, 120, 255)).blank);
    EXPECT_TRUE(prepare(GreyImage::filled(600, 120, 20)).blank);
    EXPECT_TRUE(prepare(bars(600, 120, {{20, 16}}, 200, 180)).blank);
    EXPECT_FALSE(prepare(bars(600, 120, {{20, 16}})).blank);
}

TEST(Image, OverTheBoundIsRefused) {
    EXPECT_THROW(GreyImage::filled(MAX_IMAGE_SIDE + 1, 10), ImageTooLarge);
    EXPECT_THROW(GreyImage::filled(10, MAX_IMAGE_SIDE + 1), ImageTooLarge);
    EXPECT_NO_THROW(GreyImage::filled(MAX_IMAGE_SIDE, 1));
}

// A PNG of nothing but its header and its end, saying `width`×`height`.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    std::string ihdr = "IHDR";
    for (std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>((v >> shift) & 0xFF);
    }
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size())));
    std::string png = "\x89PNG\r\n\x1a\n" + std::string("\x00\x00\x00\x0d", 4) + ihdr;
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((crc >> shift) & 0xFF);
    return png + std::string("\x00\x00\x00\x00IEND\xae\x42\x60\x82", 12);
}

TEST(Image, AHugeHeaderIsRefusedBeforeDecoding) {
    tarvel::testing::TempDir dir;
    const std::string path = dir.file("huge.png");
    std::ofstream(path, std::ios::binary) << png_header(9000, 9000);
    EXPECT_THROW(load_image(path), ImageTooLarge);
}

TEST(Image, WhatIsNoPictureIsSaidSo) {
    tarvel::testing::TempDir dir;
    const std::string text = dir.file("notes.png");
    std::ofstream(text) << "слово\n";
    EXPECT_THROW(load_image(text), NotAnImage);
    EXPECT_THROW(load_image(dir.file("missing.png")), NotAnImage);
    EXPECT_THROW(load_image(dir.path.string()), NotAnImage);
    const std::string cut = dir.file("cut.png");
    std::ofstream(cut, std::ios::binary) << png_header(20, 20);
    EXPECT_THROW(load_image(cut), NotAnImage);
}

}  // namespace
}  // namespace tarvel::ocr
