// A host without a Qt application still gets its diagrams and graphs; only
// text needs the application, and refuses cleanly without one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <vector>

#include "base/errors.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "graphics/black_generation_graph.h"
#include "graphics/canvas.h"
#include "graphics/profile_images.h"

namespace kr {
namespace {

TEST(GraphicsWithoutApplication, DiagramsDrawAndTextRefuses) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  ColourSpaceState colour;
  GamutState gamut{colour};
  const QImage d = GamutDiagram(gamut, colour, 120, 100);
  ASSERT_EQ(d.size(), QSize(120, 100));
  EXPECT_NE(GetPixel(d, 60 + 20, 50 - 10), qRgb(255, 255, 255)) << "the source gamut is filled";
  InkCurves curves;
  EXPECT_EQ(DrawBlackGenerationGraph(GcrStandard, curves, 50, 40).size(), QSize(50, 40));
  QImage c = NewCanvas(10, 10, qRgb(255, 255, 255));
  const std::vector<QPoint> tri{{1, 1}, {8, 1}, {1, 8}};
  FillPolygon(c, tri, qRgb(255, 0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(GetPixel(c, 3, 3), qRgb(255, 0, 0));
  EXPECT_EQ(GetPixel(c, 7, 7), qRgb(255, 255, 255));
  EXPECT_THROW(DrawText(c, {0, 0}, "x", {}, 0), Error);
}

}  // namespace
}  // namespace kr
