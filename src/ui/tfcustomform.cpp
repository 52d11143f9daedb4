/*
 * Builds two pages of printer settings, page size and properties, and moves values between their
 * controls and a SettingsBlock. Fill writes a block into the controls with UpdatingControls set,
 * so that handlers ignore the changes; Read checks the entries and then stores them. Update and
 * the preset buttons read first and fill afterwards, through OnReadDialog and OnFillDialog where
 * these are set. Changes on the page-size page stay in the controls until the next read. Entry
 * errors appear on both pages.
 */
#include "ui/tfcustomform.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "base/numeric.h"
#include "records/page_sizes.h"
#include "records/print_modes.h"
#include "ui/tmm_num_edit.h"

namespace kr::ui {

namespace {

constexpr int kInkSetPictureWidth = 105, kInkSetPictureHeight = 21;
constexpr int kSizeCell = 64, kSizePictureWidth = 33, kSizePictureHeight = 37;

// Returns the pointer with its own type, so a control can be created, named and assigned to its
// member in one expression.
template <class W>
W* Named(W* w, const char* name, const QString& accessible = {}) {
  w->setObjectName(QString::fromLatin1(name));
  if (!accessible.isEmpty()) w->setAccessibleName(accessible);
  return w;
}

// A string_view need not end in a zero byte, so the length is passed along.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Eleven characters are enough for the longest 32-bit number, -2147483648. Nothing checks the
// content while typing; Read does that.
QLineEdit* IntegerBox(const char* name, const QString& accessible) {
  auto* e = Named(new QLineEdit, name, accessible);
  e->setAlignment(Qt::AlignRight);
  e->setMaxLength(11);
  return e;
}

// A sheet outline with a folded corner, the standard sizes' picture.
QIcon SizePicture() {
  QPixmap pm(kSizePictureWidth, kSizePictureHeight);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  // The outline cuts the top right corner between (22, 1) and (29, 8); the polyline below adds the
  // two edges of the fold.
  const QPolygon sheet({QPoint(4, 1), QPoint(22, 1), QPoint(29, 8), QPoint(29, 35), QPoint(4, 35)});
  p.setBrush(Qt::white);
  p.setPen(Qt::black);
  p.drawPolygon(sheet);
  p.drawPolyline(QPolygon({QPoint(22, 1), QPoint(22, 8), QPoint(29, 8)}));
  return QIcon(pm);
}

}  // namespace

// Block_ is a reference, so the caller's block must outlive the form. Both pages have to exist
// before Fill, which touches controls on each of them.
Tfcustomform::Tfcustomform(SettingsBlock& block, QWidget* parent) : QWidget(parent), Block_(block) {
  setObjectName(QStringLiteral("Tfcustomform"));
  PageSizePage = BuildPageSizePage();
  PropertiesPage = BuildPropertiesPage();
  // Side by side until the settings dialog takes them.
  auto* l = new QHBoxLayout(this);
  l->addWidget(PageSizePage, 0, Qt::AlignTop);
  l->addWidget(PropertiesPage, 0, Qt::AlignTop);
  Fill(Block_);
}

// The controls are created without a parent and get one when their layout takes them. The two
// model buttons end up in their own group box, which makes them exclude each other and no other
// radio button.
QWidget* Tfcustomform::BuildPropertiesPage() {
  auto* page = Named(new QWidget(this), "TabProperties", QStringLiteral("Properties"));
  page->setWindowTitle(QStringLiteral("Properties"));
  auto* grid = new QGridLayout(page);

  lbltitle = Named(new QLabel(QStringLiteral("Custom Properties")), "lbltitle");
  QFont big = lbltitle->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  lbltitle->setFont(big);
  lbldriver = Named(new QLabel(QStringLiteral("Roland CJ70 Series Driver (Spot Color2)")), "lbldriver");
  btnupdate = Named(new QPushButton(QStringLiteral("Update")), "btnupdate");
  grid->addWidget(lbltitle, 0, 0, 1, 2);
  grid->addWidget(btnupdate, 0, 2);
  grid->addWidget(lbldriver, 1, 0, 1, 3);

  auto* model = Named(new QGroupBox(QStringLiteral("Model")), "gbmodel");
  auto* ml = new QHBoxLayout(model);
  rb42inch = Named(new QRadioButton(QStringLiteral("42 Inch")), "rb42inch");
  rb52inch = Named(new QRadioButton(QStringLiteral("52 Inch")), "rb52inch");
  ml->addWidget(rb42inch);
  ml->addWidget(rb52inch);
  grid->addWidget(model, 2, 0, 1, 3);

  auto* inkLabel = new QLabel(QStringLiteral("Ink Set"));
  lbinkset = Named(new QListWidget, "lbinkset", QStringLiteral("Ink Set"));
  // The row number is the ink-set number that goes into the block, so the order of
  // kInkSetListItems carries meaning. The same holds for the dot styles below.
  for (std::string_view item : kInkSetListItems) lbinkset->addItem(Q(item));
  lbinkset->setFixedHeight(lbinkset->sizeHintForRow(0) * 5 + 2 * lbinkset->frameWidth() + 2);
  inkLabel->setBuddy(lbinkset);
  imginkset = Named(new QLabel, "imginkset", QStringLiteral("Ink-set picture"));
  imginkset->setFixedSize(kInkSetPictureWidth, kInkSetPictureHeight);
  auto* inksetNoLabel = new QLabel(QStringLiteral("Inkset#"));
  edinkset = IntegerBox("edinkset", QStringLiteral("Inkset#"));
  // The operator cannot type here; the number comes from Fill or from a click in the list. Read
  // takes the ink set from this box, so it can hold a number the list has no row for.
  edinkset->setEnabled(false);
  edinkset->setFixedWidth(40);
  inksetNoLabel->setBuddy(edinkset);
  grid->addWidget(inkLabel, 3, 0);
  grid->addWidget(lbinkset, 4, 0, 1, 3);
  auto* pictureRow = new QHBoxLayout;
  pictureRow->addWidget(imginkset);
  pictureRow->addStretch();
  pictureRow->addWidget(inksetNoLabel);
  pictureRow->addWidget(edinkset);
  grid->addLayout(pictureRow, 5, 0, 1, 3);

  btndraft = Named(new QPushButton(QStringLiteral("Draft")), "btndraft");
  btnnormal = Named(new QPushButton(QStringLiteral("Normal (Fine)")), "btnnormal");
  btnhires = Named(new QPushButton(QStringLiteral("Hi-Res (Super)")), "btnhires");
  lblpreset = Named(new QLabel(QStringLiteral("Preset Settings:")), "lblpreset");
  lblpresethint = Named(new QLabel(QStringLiteral("Select one of the preset printing modes above, to automatlically "
                                                  "set the recomended items, such as dot style, passes, dpi, etc.")),
                        "lblpresethint");
  lblpresethint->setWordWrap(true);
  grid->addWidget(lblpreset, 6, 0, 1, 3);
  auto* presets = new QHBoxLayout;
  presets->addWidget(btndraft);
  presets->addWidget(btnnormal);
  presets->addWidget(btnhires);
  grid->addLayout(presets, 7, 0, 1, 3);
  grid->addWidget(lblpresethint, 8, 0, 1, 3);

  auto* dotLabel = new QLabel(QStringLiteral("Dot Style"));
  lbdotstyle = Named(new QListWidget, "lbdotstyle", QStringLiteral("Dot Style"));
  for (std::string_view item : kDotStyleListItems) lbdotstyle->addItem(Q(item));
  lbdotstyle->setFixedHeight(lbdotstyle->sizeHintForRow(0) * 6 + 2 * lbdotstyle->frameWidth() + 2);
  dotLabel->setBuddy(lbdotstyle);
  grid->addWidget(dotLabel, 9, 0);
  grid->addWidget(lbdotstyle, 10, 0, 3, 1);

  edpasses = IntegerBox("edpasses", QStringLiteral("passes"));
  edxdpi = IntegerBox("edxdpi", QStringLiteral("X Dpi"));
  edydpi = IntegerBox("edydpi", QStringLiteral("Y Dpi"));
  // Rows 10 to 12 stand beside the dot-style list, which spans the same three rows.
  int row = 10;
  for (auto [edit, caption] : {std::pair{edpasses, "Passes"}, {edxdpi, "X Dpi"}, {edydpi, "Y Dpi"}}) {
    auto* label = new QLabel(QString::fromLatin1(caption));
    label->setBuddy(edit);
    grid->addWidget(label, row, 1);
    grid->addWidget(edit, row, 2);
    ++row;
  }
  lblerror = Named(new QLabel, "lblerror", QStringLiteral("Entry error"));
  lblerror->setWordWrap(true);
  lblerror->setStyleSheet(QStringLiteral("color: #b00000"));
  grid->addWidget(lblerror, 13, 0, 1, 3);
  grid->setRowStretch(14, 1);

  connect(btnupdate, &QPushButton::clicked, this, [this] { Update(); });
  // clicked is sent for the operator's click and not for setChecked, so filling the page does not
  // reset the width and height.
  connect(rb42inch, &QRadioButton::clicked, this, [this] { ModelClick(true); });
  connect(rb52inch, &QRadioButton::clicked, this, [this] { ModelClick(false); });
  connect(lbinkset, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { InkSetChosen(lbinkset->row(item)); });
  // Hangs on the text rather than on the list, so the picture follows the number whether a click
  // or Fill changed it.
  connect(edinkset, &QLineEdit::textChanged, this, [this] { PaintInkSet(); });
  connect(btndraft, &QPushButton::clicked, this, [this] { ApplyPrintMode("DRAFT"); });
  connect(btnnormal, &QPushButton::clicked, this, [this] { ApplyPrintMode("NORMAL"); });
  connect(btnhires, &QPushButton::clicked, this, [this] { ApplyPrintMode("HIRES"); });
  for (QLineEdit* e : {edpasses, edxdpi, edydpi})
    connect(e, &QLineEdit::editingFinished, this, [this, e] { NumberEdited(e); });
  return page;
}

// While QWidget's destructor closes the children, a focused edit still finishes
// its editing and emits; by then this form is gone, so nothing may reach it.
Tfcustomform::~Tfcustomform() {
  // The lambdas were connected with this form as their context, so it counts as their receiver,
  // and this call removes them along with any ordinary connections.
  for (QObject* o : findChildren<QObject*>()) disconnect(o, nullptr, this, nullptr);
}

QWidget* Tfcustomform::BuildPageSizePage() {
  auto* page = Named(new QWidget(this), "TabPageSize", QStringLiteral("Page Size"));
  page->setWindowTitle(QStringLiteral("Page Size"));
  auto* grid = new QGridLayout(page);

  auto* sizesLabel = new QLabel(QStringLiteral("Standard Sizes:"));
  lbstandardsizes = Named(new QListWidget, "lbstandardsizes", QStringLiteral("Standard Sizes:"));
  lbstandardsizes->setViewMode(QListView::IconMode);
  lbstandardsizes->setMovement(QListView::Static);
  lbstandardsizes->setResizeMode(QListView::Adjust);
  lbstandardsizes->setGridSize(QSize(kSizeCell, kSizeCell));
  lbstandardsizes->setIconSize(QSize(kSizePictureWidth, kSizePictureHeight));
  lbstandardsizes->setSpacing(0);
  lbstandardsizes->setWrapping(true);
  const QIcon picture = SizePicture();
  for (const StandardPageSize& size : kStandardPageSizes) {
    auto* item = new QListWidgetItem(picture, Q(size.Name));
    // The whole size travels with the item as text, and ApplyStandardSize parses it back, so it
    // does not depend on the displayed name.
    item->setData(Qt::UserRole, Q(StandardPageSizeItem(size)));
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    lbstandardsizes->addItem(item);
  }
  // Six columns of 64-pixel cells.
  lbstandardsizes->setFixedWidth(6 * kSizeCell + 2 * lbstandardsizes->frameWidth() +
                                 lbstandardsizes->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
  lbstandardsizes->setMinimumHeight(3 * kSizeCell);
  sizesLabel->setBuddy(lbstandardsizes);
  grid->addWidget(sizesLabel, 0, 0, 1, 3);
  grid->addWidget(lbstandardsizes, 1, 0, 1, 3);

  edpagewidth = Named(new TmmNumEdit, "edpagewidth", QStringLiteral("Page Width"));
  edpageheight = Named(new TmmNumEdit, "edpageheight", QStringLiteral("Page Height"));
  int row = 2;
  for (auto [edit, caption] : {std::pair{edpagewidth, "Page Width"}, {edpageheight, "Page Height"}}) {
    edit->setAlignment(Qt::AlignRight);
    edit->SetNumberFormat(LengthUnit::uin);
    auto* label = new QLabel(QString::fromLatin1(caption));
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    ++row;
  }

  auto* units = Named(new QGroupBox(QStringLiteral("Units")), "gbunits");
  auto* ul = new QHBoxLayout(units);
  rbmillimetre = Named(new QRadioButton(QStringLiteral("mm")), "rbmillimetre", QStringLiteral("millimetre"));
  rbinch = Named(new QRadioButton(QStringLiteral("inch")), "rbinch", QStringLiteral("inch"));
  // Agrees with the inch format given to both edits above. It is set before the toggled signal is
  // connected, so nothing is converted during building.
  rbinch->setChecked(true);
  ul->addWidget(rbmillimetre);
  ul->addWidget(rbinch);
  grid->addWidget(units, 2, 2, 2, 1);

  auto* media = Named(new QGroupBox(QStringLiteral("Media")), "gbmedia");
  auto* mel = new QHBoxLayout(media);
  rbroll = Named(new QRadioButton(QStringLiteral("Roll")), "rbroll");
  rbsheet = Named(new QRadioButton(QStringLiteral("Sheet")), "rbsheet");
  mel->addWidget(rbroll);
  mel->addWidget(rbsheet);
  grid->addWidget(media, 4, 0, 1, 2);

  auto* orientation = Named(new QGroupBox(QStringLiteral("Orientation")), "gborientation");
  auto* ol = new QHBoxLayout(orientation);
  rbportriat = Named(new QRadioButton(QStringLiteral("Portriat")), "rbportriat");
  rblandscape = Named(new QRadioButton(QStringLiteral("&Landscape")), "rblandscape", QStringLiteral("Landscape"));
  // Set before the connections below, or building the page would already swap width and height.
  rbportriat->setChecked(true);
  ol->addWidget(rbportriat);
  ol->addWidget(rblandscape);
  grid->addWidget(orientation, 4, 2);

  cbcutmedia = Named(new QCheckBox(QStringLiteral("Cut Media")), "cbcutmedia");
  cbcutmedia->setEnabled(false);
  grid->addWidget(cbcutmedia, 5, 0, 1, 3);
  lblpageerror = Named(new QLabel, "lblpageerror", QStringLiteral("Entry error"));
  lblpageerror->setWordWrap(true);
  lblpageerror->setStyleSheet(QStringLiteral("color: #b00000"));
  grid->addWidget(lblpageerror, 6, 0, 1, 3);
  grid->setRowStretch(7, 1);

  connect(lbstandardsizes, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { ApplyStandardSize(lbstandardsizes->row(item)); });
  // One connection serves both units: choosing inch switches this button off, and the handler then
  // runs with on false.
  connect(rbmillimetre, &QRadioButton::toggled, this, [this](bool on) {
    const LengthUnit unit = on ? LengthUnit::umm : LengthUnit::uin;
    edpagewidth->SetNumberFormat(unit);
    edpageheight->SetNumberFormat(unit);
  });
  connect(rbsheet, &QRadioButton::toggled, this, [this] { ColourHeightEdit(); });
  // One click toggles both buttons, one on and one off. The test for on makes it a single swap;
  // without it the two swaps would cancel out.
  connect(rbportriat, &QRadioButton::toggled, this, [this](bool on) { if (on) SwapOrientation(); });
  connect(rblandscape, &QRadioButton::toggled, this, [this](bool on) { if (on) SwapOrientation(); });
  return page;
}

void Tfcustomform::Fill(const SettingsBlock& block) {
  // The former value is restored at the end instead of false, so a Fill that runs inside another
  // update does not lift the outer guard.
  const bool was = UpdatingControls;
  UpdatingControls = true;
  (block.Model42Inch ? rb42inch : rb52inch)->setChecked(true);
  (block.RollMedia ? rbroll : rbsheet)->setChecked(true);
  // An ink set outside the list clears the selection, but its number still goes into edinkset, so
  // the next Read returns it unchanged.
  if (block.InkSet >= 0 && block.InkSet < lbinkset->count()) {
    lbinkset->setCurrentRow(block.InkSet);
  } else {
    lbinkset->setCurrentRow(-1);
    lbinkset->clearSelection();
  }
  edinkset->setText(QString::number(block.InkSet));
  // Unlike the ink set, a dot style outside the list is shown as row 0, and the next Read stores
  // 0.
  lbdotstyle->setCurrentRow(block.DotStyle >= 0 && block.DotStyle < lbdotstyle->count() ? block.DotStyle : 0);
  edpasses->setText(QString::number(block.Passes));
  edxdpi->setText(QString::number(block.XResolution));
  edydpi->setText(QString::number(block.YResolution));
  edpagewidth->SetValue(block.PageWidth);
  edpageheight->SetValue(block.PageHeight);
  ColourHeightEdit();
  // textChanged stays silent when the text is the same as before, so the picture is painted
  // explicitly.
  PaintInkSet();
  ShowError({});
  UpdatingControls = was;
}

// Checks all the numbers before it writes to block, so a failed read leaves the block as it was.
// The result is false with the reason shown on the pages and, if why is given, copied there.
bool Tfcustomform::Read(SettingsBlock& block, std::string* why) {
  std::string reason;
  const auto passes = ParseIntegerField(kPassesField, edpasses->text().toStdString(), reason);
  // Each value is parsed only if the one before it succeeded, so reason describes the first bad
  // entry. With passes good and X Dpi "abc", x stays empty, y and inkSet are skipped, and the
  // empty inkSet below stands for any failure.
  std::optional<std::int32_t> x, y, inkSet;
  if (passes) x = ParseIntegerField(kXDpiField, edxdpi->text().toStdString(), reason);
  if (x) y = ParseIntegerField(kYDpiField, edydpi->text().toStdString(), reason);
  if (y) {
    inkSet = ParseInt(edinkset->text().toStdString());
    if (!inkSet) reason = "Inkset# \"" + edinkset->text().toStdString() + "\" is not a whole number.";
  }
  if (!inkSet) {
    ShowError(QString::fromStdString(reason));
    if (why) *why = reason;
    return false;
  }
  block.Model42Inch = rb42inch->isChecked() ? 1 : 0;
  block.RollMedia = rbroll->isChecked() ? 1 : 0;
  // currentRow() is -1 when no row is current; that is stored as 0.
  block.DotStyle = std::max(lbdotstyle->currentRow(), 0);
  block.InkSet = *inkSet;
  block.Passes = *passes;
  block.XResolution = *x;
  block.YResolution = *y;
  block.PageWidth = edpagewidth->Value();
  block.PageHeight = edpageheight->Value();
  ShowError({});
  if (why) why->clear();
  return true;
}

// Commits the controls and shows the stored result. When a callback is set it takes the place of
// this form's own Read or Fill. After a failed read nothing is refilled, so the wrong entry stays
// visible for correction.
bool Tfcustomform::Update() {
  const bool read = OnReadDialog ? OnReadDialog() : Read(Block_);
  if (!read) return false;
  if (OnFillDialog)
    OnFillDialog();
  else
    Fill(Block_);
  return true;
}

// Reads the controls before applying the preset, because the refill afterwards would otherwise
// discard entries not yet stored. A bad entry stops the preset altogether.
bool Tfcustomform::ApplyPrintMode(std::string_view name) {
  const bool read = OnReadDialog ? OnReadDialog() : Read(Block_);
  if (!read) return false;
  // The kr:: is needed: inside the class the plain name finds this member function, which hides
  // the free one.
  kr::ApplyPrintMode(Block_, name);
  if (OnFillDialog)
    OnFillDialog();
  else
    Fill(Block_);
  QApplication::beep();
  return true;
}

QString Tfcustomform::ErrorText() const { return Error_; }

// Writes to both pages, as the operator may be looking at either one. An empty text clears the
// message, and Error_ keeps it for ErrorText.
void Tfcustomform::ShowError(const QString& why) {
  Error_ = why;
  lblerror->setText(why);
  lblpageerror->setText(why);
  lblerror->setAccessibleDescription(why);
  lblpageerror->setAccessibleDescription(why);
}

// Sets the controls for roll media of the model's width, with height 0. The block does not change
// until the next read.
void Tfcustomform::ModelClick(bool is42) {
  if (UpdatingControls) return;
  rbroll->setChecked(true);
  edpagewidth->SetValue(is42 ? kModel42InchWidthMm : kModel52InchWidthMm);
  edpageheight->SetValue(0);
}

// The row is used directly as the ink-set number. Setting the text repaints the picture, and
// Update then stores all the entries, not just this one.
void Tfcustomform::InkSetChosen(int row) {
  if (UpdatingControls || row < 0) return;
  edinkset->setText(QString::number(row));
  Update();
}

void Tfcustomform::NumberEdited(QLineEdit* edit) {
  // Leaving a box that was not typed in commits nothing; filling clears the flag.
  if (UpdatingControls || !edit->isModified()) return;
  Update();
}

// Draws the inks of the chosen set as boxes side by side. A text that is no number, or a number
// without a picture, leaves the label blank.
void Tfcustomform::PaintInkSet() {
  const auto index = ParseInt(edinkset->text().toStdString());
  constexpr int count = sizeof(kInkSetPictures) / sizeof(kInkSetPictures[0]);
  if (!index || *index < 0 || *index >= count) {
    imginkset->clear();
    return;
  }
  const InkSetPicture& inks = kInkSetPictures[*index];
  QPixmap pm(kInkSetPictureWidth, kInkSetPictureHeight);
  pm.fill(Qt::white);
  QPainter p(&pm);
  // 105 / 8 gives cells of 13 pixels, so eight inks fill 104 of the 105. Ink 2 starts at x = 2 *
  // 13 + 1 = 27 and is 11 pixels wide.
  const int cell = kInkSetPictureWidth / 8;
  for (int i = 0; i < inks.Count; ++i) {
    p.fillRect(QRect(i * cell + 1, 2, cell - 2, kInkSetPictureHeight - 4), QColor::fromRgb(inks.Rgb[i]));
    p.setPen(Qt::gray);
    // An outline drawn with a one-pixel pen covers one pixel more than its rectangle's width and
    // height, so both are one less than the fill's to end on the same edge.
    p.drawRect(QRect(i * cell + 1, 2, cell - 3, kInkSetPictureHeight - 5));
  }
  // Painting has to be finished before the pixmap is handed to the label.
  p.end();
  imginkset->setPixmap(pm);
}

// With roll media the height box takes the button colour and looks inactive, though it stays
// editable. Both colours come from the application's palette, so repeated calls do not build on an
// earlier change.
void Tfcustomform::ColourHeightEdit() {
  QPalette pal = edpageheight->palette();
  const QPalette app = QApplication::palette();
  pal.setColor(QPalette::Base, rbsheet->isChecked() ? app.color(QPalette::Base) : app.color(QPalette::Button));
  edpageheight->setPalette(pal);
}

void Tfcustomform::SwapOrientation() {
  // The width must be kept first, because the next line overwrites it.
  const float w = edpagewidth->Value();
  edpagewidth->SetValue(edpageheight->Value());
  edpageheight->SetValue(w);
}

// Puts a standard size into the two edits. A row without an item, or an item text that does not
// parse, changes nothing.
void Tfcustomform::ApplyStandardSize(int row) {
  QListWidgetItem* item = lbstandardsizes->item(row);
  if (!item) return;
  const auto size = ParseStandardPageSizeItem(item->data(Qt::UserRole).toString().toStdString());
  if (!size) return;
  // The sizes are stored upright: 210 by 297 goes in as it is for portrait and as 297 by 210 for
  // landscape. The orientation buttons are not touched, so no swap follows.
  const bool portrait = rbportriat->isChecked();
  edpagewidth->SetValue(static_cast<float>(portrait ? size->Width : size->Height));
  edpageheight->SetValue(static_cast<float>(portrait ? size->Height : size->Width));
}

}  // namespace kr::ui
