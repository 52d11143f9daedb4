/*
 * Draws how black generation splits neutral colours into inks, in a graph of any size and in one
 * at a pixel per level, and also draws a plain grey ramp. Both graphs run from black at the left
 * to white at the right, and lay the curve, its limits X1 and X2 and the four ink amounts over a
 * grid. The ink amounts come from Neutral, column by column, and are drawn last so that they stay
 * on top.
 */
#include "graphics/black_generation_graph.h"

#include <vector>

#include "base/numeric.h"
#include "graphics/canvas.h"

namespace kr {

namespace {

constexpr QRgb kBlack = 0x000000, kGrey = 0x808080, kSilver = 0xC0C0C0, kWhite = 0xFFFFFF;
constexpr QRgb kYellowInk = qRgb(170, 170, 0), kOliveInk = qRgb(150, 150, 0), kMagentaInk = qRgb(255, 0, 200),
               kCyanInk = qRgb(0, 128, 255);

// The inks a neutral of black amount k gets: k split by the curve into the
// part printed with C, M, Y and the black left over from folding it in.
struct NeutralInks {
  int C = 0, M = 0, Y = 0, K = 0;
};
NeutralInks Neutral(const GcrRecord& gcr, const InkCurves& curves, int k) {
  // b enters the fold as the share of k that the curve assigns to C, M and Y, and comes back as
  // what was not folded. With k = 200 and a curve value of 0.25, 50 goes in; if 5 comes back, K is
  // 200 - 50 + 5 = 155.
  int b = static_cast<int>(Round(BlackGenerationCurve(gcr, (255 - k) / 255.0) * k));
  const int folded = b;
  NeutralInks n;
  FoldBlackIntoCmy(curves, n.C, n.M, n.Y, b);
  n.K = k - folded + b;
  return n;
}

}  // namespace

QImage DrawBlackGenerationGraph(const GcrRecord& gcr, const InkCurves& curves, int w, int h) {
  QImage g = NewCanvas(w, h, kSilver);
  // Returning here keeps a null canvas from reaching the divisions by w.
  if (g.isNull()) return g;
  DrawFrame(g, kBlack);
  for (int i = 1; i <= 9; ++i) {
    const QRgb c = i == 5 ? qRgb(164, 164, 164) : qRgb(175, 175, 175);
    DrawLine(g, {i * w / 10, 0}, {i * w / 10, h - 1}, c);
    DrawLine(g, {0, i * h / 10}, {w - 1, i * h / 10}, c);
  }
  std::vector<QPoint> curve;
  // i runs to w, one past the last column, so that the curve ends exactly at lightness 1.
  for (int i = 0; i <= w; ++i)
    curve.emplace_back(i, h - static_cast<int>(Round(h * BlackGenerationCurve(gcr, static_cast<double>(i) / w))));
  DrawPolyline(g, curve, kGrey);
  for (double x : {gcr.X1, gcr.X2}) {
    const int px = static_cast<int>(Round(w * x));
    DrawDottedLine(g, {px, 0}, {px, h - 1}, kBlack);
  }
  std::vector<QPoint> y, m, c, k;
  for (int i = 0; i <= w; ++i) {
    const int d = i * 255 / w;  // lightness of the black, truncated
    const NeutralInks n = Neutral(gcr, curves, 255 - d);
    y.emplace_back(i, h - h * n.Y / 255);
    m.emplace_back(i, h - h * n.M / 255);
    c.emplace_back(i, h - h * n.C / 255);
    k.emplace_back(i, h - h * n.K / 255);
  }
  DrawPolyline(g, y, kYellowInk);
  DrawPolyline(g, m, kMagentaInk);
  DrawPolyline(g, c, kCyanInk);
  DrawPolyline(g, k, kBlack, 2);
  return g;
}

QImage DrawBlackGenerationDialogGraph(const GcrRecord& gcr, const InkCurves& curves) {
  constexpr int s = kBlackGenerationGraphSize;
  QImage g = NewCanvas(s, s, kWhite);
  const int x1 = static_cast<int>(Round(255 * gcr.X1)), x2 = static_cast<int>(Round(255 * gcr.X2));
  const int y2 = 255 - static_cast<int>(Round(255 * gcr.Y2));
  // A QRect built from two points includes both corners, so column x1 and row 255 are filled too.
  FillRect(g, QRect(QPoint(0, 0), QPoint(x1, 255)), qRgb(230, 255, 255));
  FillRect(g, QRect(QPoint(x2, y2), QPoint(255, 255)), qRgb(255, 255, 230));
  for (int i = 1; i <= 9; ++i) {
    DrawLine(g, {i * 255 / 10, 0}, {i * 255 / 10, 255}, kSilver);
    DrawLine(g, {0, i * 255 / 10}, {255, i * 255 / 10}, kSilver);
  }
  DrawDottedLine(g, {x1, 0}, {x1, 255}, kBlack);
  DrawDottedLine(g, {x2, 0}, {x2, 255}, kBlack);
  // The curve starts where the pen rests, at the top-left corner.
  std::vector<QPoint> curve{{0, 0}};
  for (int x = 0; x <= 255; ++x)
    curve.emplace_back(x, 255 - static_cast<int>(Round(255 * BlackGenerationCurve(gcr, x / 255.0))));
  DrawPolyline(g, curve, kGrey);
  std::vector<QPoint> y, m, c, k;
  for (int x = 0; x <= 255; ++x) {
    const NeutralInks n = Neutral(gcr, curves, 255 - x);
    y.emplace_back(x, 255 - n.Y);
    m.emplace_back(x, 255 - n.M);
    c.emplace_back(x, 255 - n.C);
    k.emplace_back(x, 255 - n.K);
  }
  DrawPolyline(g, y, kOliveInk);
  DrawPolyline(g, m, kMagentaInk);
  DrawPolyline(g, c, kCyanInk);
  DrawPolyline(g, k, kBlack, 2);
  return g;
}

QImage DrawGreyRamp(int width, int height) {
  QImage r = NewCanvas(width, height, kWhite);
  for (int x = 0; x < width; ++x) {
    // x stays below width, so the last column falls short of 255: a width of 4 gives 0, 63, 127
    // and 191.
    const int v = x * 255 / width;
    FillRect(r, QRect(x, 0, 1, height), qRgb(v, v, v));
  }
  return r;
}

}  // namespace kr
