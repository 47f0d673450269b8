#pragma once

#include <QColor>
#include <QImage>

namespace selvo::ui {

// Whether any pixel of the image is exactly that colour: where colour is the behaviour, the drawn
// widget (QWidget::grab) tells.
inline bool HasPixel(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb()) {
                return true;
            }
        }
    }
    return false;
}

} // namespace selvo::ui
