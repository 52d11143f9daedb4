// The profile wizard on each of its pages, and one of each calibration sheet
// as the printer would lay its inks down (a soft proof of the ink codes).
#include <QApplication>
#include <QImage>
#include <QTabWidget>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "calibration/builtin_swatches.h"
#include "graphics/calibration_sheets.h"
#include "graphics/swatch_sheets.h"
#include "separation/ink_codes.h"
#include "ui/tfprofilewiz.h"
#include "screen_grab.h"

namespace {

// Each ink's colour on paper at full strength (K, C, M, Y, Or, Gr, Rd, Bl).
constexpr std::array<std::array<double, 3>, 8> kInkRgb = {{{0.10, 0.10, 0.10},
                                                           {0.00, 0.68, 0.94},
                                                           {0.93, 0.00, 0.55},
                                                           {1.00, 0.95, 0.00},
                                                           {0.97, 0.58, 0.11},
                                                           {0.00, 0.65, 0.32},
                                                           {0.90, 0.10, 0.15},
                                                           {0.18, 0.19, 0.57}}};

// Paper white darkened by every ink by its amount (multiplied like layered filters).
QRgb Proof(const std::array<int, 8>& amounts) {
  // Each channel starts at full white and is multiplied once per ink by 1 - amount / 255 * (1 -
  // ink colour). Amount 0 gives factor 1 and amount 255 the ink's own colour, so the order of the
  // inks does not matter. Full C and Y together give red 0, green 0.68 * 0.95 = 0.646 and blue 0,
  // that is qRgb(0, 165, 0).
  double rgb[3] = {1, 1, 1};
  for (std::size_t i = 0; i < 8; ++i)
    for (int c = 0; c < 3; ++c) rgb[c] *= 1.0 - amounts[i] / 255.0 * (1.0 - kInkRgb[i][static_cast<std::size_t>(c)]);
  // Adding 0.5 before the cut to int rounds to the nearest value: 0.646 * 255 = 164.73 becomes
  // 165.
  return qRgb(static_cast<int>(rgb[0] * 255 + 0.5), static_cast<int>(rgb[1] * 255 + 0.5), static_cast<int>(rgb[2] * 255 + 0.5));
}

// An ink-code sheet as printed with the standard black generation.
QImage InkCodeProof(const KRBitmap& sheet) {
  // Default-constructed curves are used, so the proof does not depend on the profile given to the
  // program.
  const kr::InkCurves curves;
  const kr::InkGenerator gen(kr::GcrStandard, curves);
  QImage out(sheet.Width, sheet.Height, QImage::Format_RGB32);
  // A new QImage has undefined pixels, and the catch below skips setPixel, so the white must be
  // laid down first.
  out.fill(Qt::white);
  for (int y = 0; y < sheet.Height; ++y)
    for (int x = 0; x < sheet.Width; ++x) {
      // Reads four bytes per pixel, so the sheet must be a 32-bit bitmap. The row offset goes
      // through Stride, not Width * 4, and is widened before the multiplication.
      const std::uint8_t* p = sheet.Bits + static_cast<std::ptrdiff_t>(y) * sheet.Stride + x * 4;
      // The try is inside the pixel loop so that one code that cannot be decoded costs one pixel
      // and not the sheet. Only kr::Error is caught; other exceptions leave the function.
      try {
        const auto planes = kr::DecodeInkCode(gen, p[0], p[1], p[2], p[3]);
        std::array<int, 8> amounts{};
        // The planes count the other way from Proof: 255 is no ink and 0 is full ink, so a plane
        // value of 55 becomes an amount of 200. The plane order must match the rows of kInkRgb.
        for (std::size_t i = 0; i < 8; ++i) amounts[i] = 255 - planes[i];
        out.setPixel(x, y, Proof(amounts));
      } catch (const kr::Error&) {
        // A code that prints nothing stays paper white.
      }
    }
  return out;
}

// The swatch images: A holds K, C, M and B holds Y, Or, Gr in bytes 0, 1, 2.
QImage SwatchProof(const KRBitmap* a, const KRBitmap* b) {
  // Either image may be null but not both. With two images the size is taken from a, so b must be
  // at least as large.
  const KRBitmap& any = a ? *a : *b;
  QImage out(any.Width, any.Height, QImage::Format_RGB32);
  for (int y = 0; y < any.Height; ++y)
    for (int x = 0; x < any.Width; ++x) {
      // Starts at zero for each pixel, so the inks of a null image, and the last two inks, which
      // neither image carries, add nothing.
      std::array<int, 8> amounts{};
      for (int part = 0; part < 2; ++part) {
        const KRBitmap* img = part == 0 ? a : b;
        if (!img) continue;
        // The pixel step follows the bitmap's own depth: 3 bytes at 24 bits, 4 at 32, where the
        // fourth byte is not read.
        const std::uint8_t* p = img->Bits + static_cast<std::ptrdiff_t>(y) * img->Stride + x * (img->BitsPerPixel / 8);
        // Part 0 fills amounts 0 to 2 and part 1 fills 3 to 5. These bytes are already ink
        // amounts, so unlike the decoded planes they are not inverted.
        for (int k = 0; k < 3; ++k) amounts[static_cast<std::size_t>(part * 3 + k)] = p[k];
      }
      out.setPixel(x, y, Proof(amounts));
    }
  return out;
}

}  // namespace

// Builds the wizard once from a filled-in request and saves it once per tab. A failed save clears
// ok but the remaining pages are still tried.
bool RenderProfileWizard(const QString& dir) {
  kr::ProfileRequest r;
  r.Set(kr::RequestField::Resolution, "CUSTOM");
  r.Set(kr::RequestField::InkSetName, "6 Color CMYK+Or+Gr");
  r.Set(kr::RequestField::PrinterType, "ROLAND_CJ70");
  r.Set(kr::RequestField::PrinterModel, "Roland CJ70 Series Driver V1.0");
  // No remembered answers: the initial lists, and sample answers typed in.
  kr::ui::Tfprofilewiz form(r, nullptr, (dir + "/no-such-folder/profilewiz.ini").toStdString());
  form.edbusinessname->setText(QStringLiteral("Acme Signs Ltd"));
  form.edcontact->setText(QStringLiteral("Jo Bloggs"));
  form.edstreet->setText(QStringLiteral("12 Harbour Road"));
  form.edcity->setText(QStringLiteral("Portsmouth, Hampshire"));
  form.edcountry->setText(QStringLiteral("United Kingdom, PO1 3AA"));
  form.edphone->setText(QStringLiteral("+44 23 9200 0000"));
  form.edemail->setText(QStringLiteral("print@acme-signs.example"));
  // setEditText places free text in an editable combo box, so the name need not be among the
  // list's entries.
  form.cbinkmaker->setEditText(QStringLiteral("Northwind Inks"));
  form.edinkbrand->setText(QStringLiteral("SolvaJet 6"));
  form.cbmediamaker->setEditText(QStringLiteral("Harbour Media"));
  form.cbmediadesc->setEditText(QStringLiteral("Vinyl - Gloss"));
  form.show();
  bool ok = true;
  for (int page = 0; page < form.PageControl1->count(); ++page) {
    form.PageControl1->setCurrentIndex(page);
    // Lets the newly chosen page lay itself out and paint before it is grabbed.
    QApplication::processEvents();
    QString name = form.PageControl1->tabText(page);
    // A slash in a caption would be read as a folder in the file name, so it is replaced as well
    // as the blanks.
    name.replace(' ', '_').replace('/', '_');
    ok &= SaveScreen(form.grab(), dir, "Tfprofilewiz-" + name);
  }
  form.close();
  return ok;
}

bool RenderCalibrationSheets(const QString& dir) {
  // The header texts are constants, the date included, so the sheets do not change with the day
  // they are drawn.
  const std::vector<std::string> testHeader = {"KESTRANERIP Test File", " ", "Created: 25/12/2026"};
  const std::vector<std::string> patchHeader = {" ", "KestraneRIP Custom Profile Sheet2: ", "Gamma: 0.450",
                                                "ROLAND_CJ70 UCR: 0.40,0.50,0.70,1.00  Res: 360 x 360", " ",
                                                "Send to: Kestrane Corporation Ltd.", " ", "InkMask: A #14"};
  bool ok = true;
  ok &= SaveScreen(InkCodeProof(*kr::RampSheet(testHeader, 6, 6)), dir, "CalibrationSheet-Ramp");
  ok &= SaveScreen(InkCodeProof(*kr::SingleRampSheet(6)), dir, "CalibrationSheet-Single_Ramp");
  // The std::pair in the first element fixes the type of the list, which lets the other elements
  // be plain braces.
  for (auto [kind, name] : {std::pair{kr::PatchKind::Grid4, "CalibrationSheet-Patches_4x4x4"},
                            {kr::PatchKind::Grid5, "CalibrationSheet-Patches_5x5x5"},
                            {kr::PatchKind::Grid6, "CalibrationSheet-Patches_6x6x6"}})
    ok &= SaveScreen(InkCodeProof(*kr::PatchSheet(patchHeader, 6, 14, kind)), dir, name);
  const auto table = kr::PrimaryCombinationTable("CMYKOrGr");
  const std::vector<std::string> colourHeader = {"Test Colors"};
  // Passes the index of the table's last entry, not its size: a table of 20 entries gives 19.
  ok &= SaveScreen(InkCodeProof(*kr::TestColourSheet(colourHeader, 6, static_cast<int>(table.size()) - 1, table, 0)),
                  dir, "CalibrationSheet-Test_Colours");
  // Must stay alive through the three proofs below, which borrow its bitmaps as raw pointers.
  const kr::SwatchSheet swatch =
      kr::BuildSwatchSheet(kr::BuiltinSwatchLines(), "Profile ()  ROLAND_CJ70 UCR: 0.40,0.50,0.70,1.00  Res: 360 x 360 PP.1",
                           "Send to: Kestrane Corporation Ltd.");
  // The null argument leaves that half's inks at zero: first K, C, M alone, then Y, Or, Gr alone,
  // then all six laid over each other.
  ok &= SaveScreen(SwatchProof(swatch.A.get(), nullptr), dir, "CalibrationSheet-Swatch_A");
  ok &= SaveScreen(SwatchProof(nullptr, swatch.B.get()), dir, "CalibrationSheet-Swatch_B");
  ok &= SaveScreen(SwatchProof(swatch.A.get(), swatch.B.get()), dir, "CalibrationSheet-Swatch");
  return ok;
}
