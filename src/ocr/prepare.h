#pragma once
// A picture made ready for Tesseract, which reads dark text on a light
// ground best, with letters about TARGET_TEXT_HEIGHT pixels high.
#include <array>
#include <cstdint>

#include "ocr/image.h"

namespace tarvel::ocr {

// The height of a line of text Tesseract reads well (it reads badly below 20).
inline constexpr int TARGET_TEXT_HEIGHT = 32;
// The ground left around the text, as Tesseract wants it.
inline constexpr int MARGIN = TARGET_TEXT_HEIGHT / 2;
// How far a picture is scaled at most, up and down; and the side a scaled
// picture keeps within, its margin included.
inline constexpr double MAX_UPSCALE = 4.0;
inline constexpr double MAX_DOWNSCALE = 0.25;
inline constexpr int MAX_SCALED_SIDE = MAX_IMAGE_SIDE - 2 * MARGIN;
// Grey levels apart that the darkest and the lightest of a picture must be
// for it to hold anything to read.
inline constexpr int MIN_CONTRAST = 40;

using Histogram = std::array<std::uint32_t, 256>;
Histogram histogram(const GreyImage& image);
// The level that best splits the picture in two, dark and light (Otsu's).
int split_level(const Histogram& counts);
// Whether the picture holds two kinds of pixel far enough apart to be text.
bool has_contrast(const Histogram& counts);

// Whether the ground is darker than the text: more pixels are dark than light.
bool dark_background(const GreyImage& image);
// Every level turned over: light text on dark becomes dark text on light.
GreyImage inverted(const GreyImage& image);

// The lines of dark text on a light ground, as the rows they cover: [top, bottom).
struct TextLine {
    int top = 0;
    int bottom = 0;
    int height() const { return bottom - top; }
};
std::vector<TextLine> text_lines(const GreyImage& image);
// The usual height of a line of dark text on a light ground, in pixels: the
// middle of the lines' heights; 0 when there is none.
int text_height(const GreyImage& image);

// The factor that brings `text_height` to TARGET_TEXT_HEIGHT, within
// MAX_DOWNSCALE and MAX_UPSCALE and such that neither side of a `width`×`height`
// picture exceeds MAX_SCALED_SIDE. 1 for no text, or a text nearly right already.
double scale_for(int text_height, int width, int height);
// The picture resampled by `factor` (bilinear), at least a pixel each way.
GreyImage scaled(const GreyImage& image, double factor);

// What Tesseract is given.
struct Prepared {
    GreyImage image;       // dark text on a light ground, at the size it reads best
    double scale = 1.0;    // of `image` to the picture it came from
    bool inverted = false; // the picture's ground was dark
    bool one_line = false; // a box one line high
    bool blank = false;    // nothing to read: one level, or nearly
    int margin = 0;        // of ground added around the scaled picture, in pixels of `image`
};

Prepared prepare(const GreyImage& image);

}  // namespace tarvel::ocr
