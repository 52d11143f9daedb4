/*
 * Copies a sheet bitmap or a text to the system clipboard, reporting false if that cannot be done.
 * A sheet is first converted to a Qt image.
 */
#include "ui/sheet_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kr::ui {

// Gives a null image for missing bits, an empty size or a depth other than 24 or 32.
QImage SheetImage(const KRBitmap& sheet) {
  if (!sheet.Bits || sheet.Width <= 0 || sheet.Height <= 0 || (sheet.BitsPerPixel != 24 && sheet.BitsPerPixel != 32))
    return {};
  const int step = sheet.BitsPerPixel / 8;
  QImage image(sheet.Width, sheet.Height, QImage::Format_RGB32);
  for (int y = 0; y < sheet.Height; ++y) {
    const std::uint8_t* p = sheet.Bits + static_cast<std::ptrdiff_t>(y) * sheet.Stride;
    QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Source bytes run blue, green, red; a fourth byte is skipped.
    for (int x = 0; x < sheet.Width; ++x, p += step) out[x] = qRgb(p[2], p[1], p[0]);
  }
  return image;
}

namespace {
QClipboard* Clipboard() {
  // QGuiApplication::clipboard() needs a GUI application, not just a core one.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  return QGuiApplication::clipboard();
}
}  // namespace

bool CopySheetToClipboard(const KRBitmap& sheet) {
  QClipboard* c = Clipboard();
  const QImage image = SheetImage(sheet);
  if (!c || image.isNull()) return false;
  c->setImage(image);
  return true;
}

bool CopyTextToClipboard(const std::string& text) {
  QClipboard* c = Clipboard();
  if (!c) return false;
  c->setText(QString::fromStdString(text));
  return true;
}

}  // namespace kr::ui
