/*
 * Turns a grey picture into the upright, scaled and margined one Tesseract is given. A histogram
 * yields one dark/light threshold, which decides whether the ground is dark and which rows carry
 * ink; the heights of those rows' runs then set the scale. Inversion has to come before the line
 * search, because ink means pixels at or below the threshold. The steps share no state: each takes
 * its input by const reference and returns a new value.
 */
#include "ocr/prepare.h"

#include <algorithm>
#include <cmath>

namespace tarvel::ocr {

namespace {

// Within this of 1, scaling would blur the letters for nothing.
constexpr double NEARLY_RIGHT = 0.15;
// A run of inked rows lower than this is a speck or a rule, not a line.
constexpr int MIN_LINE_HEIGHT = 3;

// Blends the four pixels around (x, y). Clamping repeats the edge pixels for points outside; the
// picture must not be empty, or the clamp's upper bound would be -1, below its lower one.
std::uint8_t sample(const GreyImage& image, double x, double y) {
    x = std::clamp(x, 0.0, static_cast<double>(image.width - 1));
    y = std::clamp(y, 0.0, static_cast<double>(image.height - 1));
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    const double fx = x - x0, fy = y - y0;
    const double top = image.at(x0, y0) * (1 - fx) + image.at(x1, y0) * fx;
    const double bottom = image.at(x0, y1) * (1 - fx) + image.at(x1, y1) * fx;
    return static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
}

// Which rows hold a pixel at or below `level`.
std::vector<bool> inked_rows(const GreyImage& image, int level) {
    std::vector<bool> inked(static_cast<std::size_t>(image.height), false);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width && !inked[y]; ++x) inked[y] = image.at(x, y) <= level;
    }
    return inked;
}

GreyImage with_margin(const GreyImage& image, int margin) {
    GreyImage out = GreyImage::filled(image.width + 2 * margin, image.height + 2 * margin, 255);
    for (int y = 0; y < image.height; ++y) {
        std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width, image.width,
                    out.pixels.begin() + static_cast<std::ptrdiff_t>(y + margin) * out.width + margin);
    }
    return out;
}

}  // namespace

Histogram histogram(const GreyImage& image) {
    Histogram counts{};
    for (std::uint8_t p : image.pixels) ++counts[p];
    return counts;
}

// Tries each level as the last dark one and keeps the largest product of both pixel counts and the
// squared gap between their means. With 10 pixels at 20 and 30 at 200, levels 20 to 199 all score
// 10·30·180²; the strict comparison keeps the first, 20. A single-level picture never has two
// sides and gets 127.
int split_level(const Histogram& counts) {
    double total = 0, sum = 0;
    for (int i = 0; i < 256; ++i) {
        total += counts[i];
        sum += static_cast<double>(i) * counts[i];
    }
    double below = 0, below_sum = 0, best = -1;
    int level = 127;
    for (int i = 0; i < 255; ++i) {
        below += counts[i];
        below_sum += static_cast<double>(i) * counts[i];
        const double above = total - below;
        if (below == 0 || above == 0) continue;
        const double mean_gap = below_sum / below - (sum - below_sum) / above;
        const double between = below * above * mean_gap * mean_gap;
        if (between > best) best = between, level = i;
    }
    return level;
}

bool has_contrast(const Histogram& counts) {
    const auto first = std::find_if(counts.begin(), counts.end(), [](std::uint32_t n) { return n > 0; });
    const auto last = std::find_if(counts.rbegin(), counts.rend(), [](std::uint32_t n) { return n > 0; });
    if (first == counts.end()) return false;
    // The reverse distance counts down from 255, so this is highest used level minus lowest: 100
    // to 139 fails, 100 to 140 passes.
    return (255 - (last - counts.rbegin())) - (first - counts.begin()) >= MIN_CONTRAST;
}

bool dark_background(const GreyImage& image) {
    const Histogram counts = histogram(image);
    const int level = split_level(counts);
    std::uint64_t dark = 0;
    for (int i = 0; i <= level; ++i) dark += counts[i];
    // An exact half counts as a light ground.
    return dark * 2 > image.pixels.size();
}

GreyImage inverted(const GreyImage& image) {
    GreyImage out = image;
    for (std::uint8_t& p : out.pixels) p = static_cast<std::uint8_t>(255 - p);
    return out;
}

std::vector<TextLine> text_lines(const GreyImage& image) {
    std::vector<TextLine> lines;
    if (image.empty()) return lines;
    const Histogram counts = histogram(image);
    if (!has_contrast(counts)) return lines;
    const std::vector<bool> inked = inked_rows(image, split_level(counts));
    for (int y = 0; y < image.height;) {
        if (!inked[y]) {
            ++y;
            continue;
        }
        // The range is half-open: inked rows 4 to 6 give top 4, bottom 7, height 3, just enough to
        // keep. Row y is inked, so bottom moves at least once and the outer loop advances.
        TextLine line{y, y};
        while (line.bottom < image.height && inked[line.bottom]) ++line.bottom;
        if (line.height() >= MIN_LINE_HEIGHT) lines.push_back(line);
        y = line.bottom;
    }
    return lines;
}

int text_height(const GreyImage& image) {
    std::vector<TextLine> lines = text_lines(image);
    if (lines.empty()) return 0;
    // The median keeps one tall run from skewing the result: 12, 14 and 40 give 14. An even count
    // takes the upper middle.
    const auto middle = lines.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2);
    std::nth_element(lines.begin(), middle, lines.end(),
                     [](const TextLine& a, const TextLine& b) { return a.height() < b.height(); });
    return middle->height();
}

double scale_for(int text_height, int width, int height) {
    if (text_height <= 0) return 1.0;
    double factor = std::clamp(static_cast<double>(TARGET_TEXT_HEIGHT) / text_height, MAX_DOWNSCALE, MAX_UPSCALE);
    const int side = std::max({width, height, 1});
    // Limits enlargement by the longer side: text 10 high in a picture 4000 wide asks for 3.2 but
    // gets 7968 / 4000 = 1.992.
    factor = std::min(factor, std::max(1.0, static_cast<double>(MAX_SCALED_SIDE) / side));
    return std::abs(factor - 1.0) < NEARLY_RIGHT ? 1.0 : factor;
}

GreyImage scaled(const GreyImage& image, double factor) {
    if (factor == 1.0 || image.empty()) return image;
    const int width = std::max(1, static_cast<int>(std::lround(image.width * factor)));
    const int height = std::max(1, static_cast<int>(std::lround(image.height * factor)));
    GreyImage out = GreyImage::filled(width, height);
    for (int y = 0; y < height; ++y) {
        // Maps pixel centres, not corners, so the picture does not shift: at factor 2, rows 0 and
        // 1 come from -0.25 (clamped to 0) and 0.25.
        const double from_y = (y + 0.5) / factor - 0.5;
        for (int x = 0; x < width; ++x) out.at(x, y) = sample(image, (x + 0.5) / factor - 0.5, from_y);
    }
    return out;
}

Prepared prepare(const GreyImage& image) {
    Prepared p;
    p.blank = image.empty() || !has_contrast(histogram(image));
    if (p.blank) return p;
    p.inverted = dark_background(image);
    GreyImage upright = p.inverted ? inverted(image) : image;
    const std::vector<TextLine> lines = text_lines(upright);
    const int height = text_height(upright);
    p.scale = scale_for(height, upright.width, upright.height);
    p.one_line = lines.size() == 1 && upright.height < 5 * height / 2;
    p.margin = MARGIN;
    // The margin goes on after scaling, so mapping a box back must subtract it before dividing by
    // the scale.
    p.image = with_margin(scaled(upright, p.scale), p.margin);
    return p;
}

}  // namespace tarvel::ocr
