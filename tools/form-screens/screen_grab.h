// How the form renderers write their pictures: DIR/NAME.png, and one line
// "wrote FILE" or "FAILED FILE" on standard output.
#pragma once

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdio>

inline bool SaveScreen(const QImage& image, const QString& dir, const QString& name) {
  const QString file = dir + "/" + name + ".png";
  const bool ok = image.save(file, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.toLocal8Bit().constData());
  return ok;
}

inline bool SaveScreen(const QPixmap& pixmap, const QString& dir, const QString& name) {
  return SaveScreen(pixmap.toImage(), dir, name);
}

// Shows `w`, lets it paint, and saves what it shows.
inline bool GrabScreen(QWidget& w, const QString& dir, const QString& name) {
  w.show();
  QApplication::processEvents();
  return SaveScreen(w.grab(), dir, name);
}
