// Pictures are decoded with Leptonica, which Tesseract brings along, so that
// the command-line tool reads them without Qt's GUI module or a display.
#include "ocr/image.h"

#include <leptonica/allheaders.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace tarvel::ocr {

namespace {

struct PixFree {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixFree>;

// The header's format and size; NotAnImage for anything but PNG or JPEG.
void check_header(const std::string& path) {
    l_int32 format = 0, width = 0, height = 0;
    if (pixReadHeader(path.c_str(), &format, &width, &height, nullptr, nullptr, nullptr) != 0 ||
        (format != IFF_PNG && format != IFF_JFIF_JPEG)) {
        throw NotAnImage(path + " is not a PNG or JPEG picture");
    }
    check_size(width, height, path);
}

GreyImage copy_grey(PIX* grey) {
    GreyImage image = GreyImage::filled(static_cast<int>(pixGetWidth(grey)), static_cast<int>(pixGetHeight(grey)));
    for (int y = 0; y < image.height; ++y) {
        const l_uint32* line = pixGetData(grey) + static_cast<std::size_t>(y) * pixGetWpl(grey);
        for (int x = 0; x < image.width; ++x) image.at(x, y) = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
    }
    return image;
}

}  // namespace

GreyImage GreyImage::filled(int width, int height, std::uint8_t level) {
    check_size(width, height, "the picture");
    GreyImage image;
    image.width = width < 0 ? 0 : width;
    image.height = height < 0 ? 0 : height;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, level);
    return image;
}

void check_size(int width, int height, const std::string& what) {
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) {
        throw ImageTooLarge(what + " is " + std::to_string(width) + "×" + std::to_string(height) +
                            " pixels, over the " + std::to_string(MAX_IMAGE_SIDE) + "×" +
                            std::to_string(MAX_IMAGE_SIDE) + " this program reads");
    }
}

GreyImage load_image(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw NotAnImage(path + " is not a file that can be read");
    // The failure is ours to tell; Leptonica's own messages would only repeat it.
    setMsgSeverity(L_SEVERITY_NONE);
    check_header(path);
    PixPtr pix(pixRead(path.c_str()));
    if (!pix) throw NotAnImage(path + " is damaged: it cannot be decoded");
    // Colour is weighed into luminance, a palette looked up, alpha dropped.
    PixPtr grey(pixConvertTo8(pix.get(), 0));
    if (!grey) throw OcrError(path + " cannot be turned to grey");
    return copy_grey(grey.get());
}

}  // namespace tarvel::ocr
