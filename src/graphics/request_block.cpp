/*
 * Writes two columns of text into a 24-bit sheet bitmap by drawing on an RGB32 copy of the sheet,
 * so that its existing picture is kept, and then copying the pixels back.
 */
#include "graphics/request_block.h"

#include <QImage>

#include "base/errors.h"
#include "graphics/canvas.h"

namespace kr {

void DrawRequestBlock(KRBitmap& image, const std::vector<std::pair<std::string, std::string>>& rows, int top) {
  if (image.BitsPerPixel != 24 || !image.Bits) throw Error("The request block needs a 24-bit sheet image");
  // Draw straight into the sheet's memory (B, G, R rows, padded to 4 bytes).
  QImage view(image.Bits, image.Width, image.Height, image.Stride, QImage::Format_BGR888);
  // The conversion makes a separate image, so the text reaches the sheet only through the copy
  // loop at the end.
  QImage canvas = view.convertToFormat(QImage::Format_RGB32);
  const FontStyle arial{.Family = QStringLiteral("Arial"), .PixelSize = 16};
  const int step = TextSize(QStringLiteral("A"), arial).height();
  int y = top;
  for (const auto& [left, right] : rows) {
    DrawText(canvas, QPoint(4, y), QString::fromStdString(left), arial, qRgb(0, 0, 255));
    DrawText(canvas, QPoint(400, y), QString::fromStdString(right), arial, qRgb(0, 0, 255));
    y += step;
  }
  for (int r = 0; r < image.Height; ++r) {
    const QRgb* src = reinterpret_cast<const QRgb*>(canvas.constScanLine(r));
    // The cast widens the row offset before the multiplication. Only 3 × Width bytes of each row
    // are written, so its padding stays untouched.
    std::uint8_t* dst = image.Bits + static_cast<std::ptrdiff_t>(r) * image.Stride;
    for (int x = 0; x < image.Width; ++x) {
      dst[3 * x] = static_cast<std::uint8_t>(qBlue(src[x]));
      dst[3 * x + 1] = static_cast<std::uint8_t>(qGreen(src[x]));
      dst[3 * x + 2] = static_cast<std::uint8_t>(qRed(src[x]));
    }
  }
}

}  // namespace kr
