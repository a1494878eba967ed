#pragma once
// A grey picture the program owns, the failures of reading one, and reading
// a PNG or JPEG file into one without a window system.
#include <cstdint>
#include <string>
#include <vector>

#include "text/error.h"

namespace tarvel::ocr {

// Pictures wider or higher than this are refused before they are decoded.
inline constexpr int MAX_IMAGE_SIDE = 8000;

class OcrError : public Error {
public:
    using Error::Error;
};
// The file is not a picture this program reads (PNG or JPEG), or is damaged.
class NotAnImage : public OcrError {
public:
    using OcrError::OcrError;
};
// Wider or higher than MAX_IMAGE_SIDE.
class ImageTooLarge : public OcrError {
public:
    using OcrError::OcrError;
};

// Row after row of 8-bit grey levels: 0 black, 255 white.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    // `width`×`height` of `level`; ImageTooLarge beyond MAX_IMAGE_SIDE.
    static GreyImage filled(int width, int height, std::uint8_t level = 255);
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool empty() const { return width == 0 || height == 0; }
};

// ImageTooLarge when either side is over MAX_IMAGE_SIDE; `what` names the picture.
void check_size(int width, int height, const std::string& what);

// A PNG or JPEG file as grey. Its header's size is checked before anything is
// decoded. NotAnImage or ImageTooLarge; OcrError when it cannot be read.
GreyImage load_image(const std::string& path);

}  // namespace tarvel::ocr
