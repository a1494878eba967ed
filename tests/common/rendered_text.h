#pragma once
// Text drawn the way a screen shows it, in Noto Sans, for Tesseract to read
// back: Qt's GUI module on its offscreen platform, so no display is needed.
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <stdexcept>
#include <string>

namespace tarvel::testing {

inline constexpr const char* NOTO_SANS_FILE = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

// The GUI application text is drawn with: the program's own when it made one
// (the tests make theirs in main, so that it is gone before the leak check),
// else one made here and never destroyed, since at exit Qt's own globals
// may be gone before it. Noto Sans is loaded once.
inline void ensure_gui() {
    static const bool ready = [] {
        if (!QGuiApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "tarvel-test";
            static char* argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
        if (QFontDatabase::addApplicationFont(QString::fromUtf8(NOTO_SANS_FILE)) < 0) {
            throw std::runtime_error(std::string("cannot load ") + NOTO_SANS_FILE);
        }
        return true;
    }();
    (void)ready;
}

struct TextPicture {
    std::string text;
    int pixel_size = 16;
    bool dark = false;  // light text on a dark ground
    int width = 600;    // the text is wrapped within it, less the margins
    int margin = 12;
    int height = 0;     // 0: as high as the text needs
};

// The picture of `p`: black on white, or light grey on near-black.
inline QImage rendered(const TextPicture& p) {
    ensure_gui();
    QFont font(QStringLiteral("Noto Sans"));
    font.setPixelSize(p.pixel_size);
    const QString text = QString::fromStdString(p.text);
    const QRect area(p.margin, p.margin, p.width - 2 * p.margin, 4 * p.width);
    QImage probe(1, 1, QImage::Format_RGB32);
    QPainter measure(&probe);
    measure.setFont(font);
    const QRect needed = measure.boundingRect(area, Qt::TextWordWrap, text);
    measure.end();
    const int height = p.height > 0 ? p.height : needed.height() + 2 * p.margin;
    QImage image(p.width, height, QImage::Format_RGB32);
    image.fill(p.dark ? QColor(24, 24, 28) : QColor(Qt::white));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(p.dark ? QColor(230, 230, 230) : QColor(Qt::black));
    painter.drawText(QRect(p.margin, p.margin, p.width - 2 * p.margin, height - 2 * p.margin), Qt::TextWordWrap,
                     text);
    painter.end();
    return image;
}

}  // namespace tarvel::testing
