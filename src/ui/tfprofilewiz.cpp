/*
 * Collects a profile request over a row of tabbed pages and gives the filled request back to the
 * caller. The constructor builds the pages, loads the remembered answers, lays the request's own
 * values over them and only then settles the Back and Next buttons. Reaching the last tab is the
 * turning point: PageChanged calls Submit, which copies the boxes into Working_, shows the summary
 * and decides whether OK can be pressed. Answers_ holds the lists and contact details to be
 * remembered and is written out only on OK. The caller's request stays as it was unless the dialog
 * is accepted.
 */
#include "ui/tfprofilewiz.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/prompts.h"
#include "ui/qt_app.h"

namespace kr::ui {

namespace {

// QLineEdit counts UTF-16 units, so the two limits agree for ASCII only: 40 letters "é" fit a box
// but make 80 bytes of UTF-8.
constexpr int kTextLength = 40;  // characters a box takes; the record keeps 40 bytes of UTF-8

// Returns the pointer it was given, typed as it came, so a widget can be created, named and stored
// in one expression. Without an accessible name a button or label is announced by its own text.
template <class W>
W* Named(W* w, const char* name, const QString& accessible = {}) {
  w->setObjectName(QString::fromLatin1(name));
  if (!accessible.isEmpty()) w->setAccessibleName(accessible);
  return w;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QLineEdit* TextBox(const char* name, const QString& accessible) {
  auto* e = Named(new QLineEdit, name, accessible);
  e->setMaxLength(kTextLength);
  return e;
}

QComboBox* EditableList(const char* name, const QString& accessible) {
  auto* c = Named(new QComboBox, name, accessible);
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);  // Submit adds typed entries itself
  // lineEdit() is null until the box has been made editable, so these two calls have to follow
  // setEditable.
  c->lineEdit()->setMaxLength(kTextLength);
  c->lineEdit()->setAccessibleName(accessible);
  return c;
}

QComboBox* FixedList(const char* name, const QString& accessible, const std::vector<std::string>& items) {
  auto* c = Named(new QComboBox, name, accessible);
  for (const std::string& s : items) c->addItem(Q(s));
  return c;
}

// Sets the items of an editable list, keeping its text.
void SetItems(QComboBox* c, const std::vector<std::string>& items) {
  // Taken first because clear() also empties the edit of an editable box.
  const QString text = c->currentText();
  c->clear();
  for (const std::string& s : items) c->addItem(Q(s));
  // Adding to an empty combo box selects its first entry and puts that in the edit. Index -1
  // undoes this but blanks the edit, so the saved text is written back last.
  c->setCurrentIndex(-1);
  c->setEditText(text);
}

// The entry of a fixed list equal to `text`, else the first.
void Choose(QComboBox* c, const std::string& text) { c->setCurrentIndex(std::max(c->findText(Q(text), Qt::MatchExactly), 0)); }

// QFormLayout makes the field a label's buddy only when it creates the label from a string. This
// label is created here, so the link is set by hand.
void AddRow(QFormLayout* form, const char* caption, QWidget* field) {
  auto* label = new QLabel(QString::fromLatin1(caption));
  label->setBuddy(field);
  form->addRow(label, field);
}

}  // namespace

// Working_ is a separate copy of the request, so cancelling leaves the caller's data alone. The
// pages must be built before the connections below, because btnok is created by BuildSubmitPage.
Tfprofilewiz::Tfprofilewiz(const ProfileRequest& request, QWidget* parent, std::string answersFile)
    : QDialog(parent), Working_(request), AnswersFile_(std::move(answersFile)) {
  setObjectName(QStringLiteral("Tfprofilewiz"));
  setWindowTitle(QStringLiteral("Profile Maker Wizard"));
  auto* layout = new QVBoxLayout(this);
  PageControl1 = Named(new QTabWidget, "PageControl1", QStringLiteral("Pages"));
  PageControl1->setDocumentMode(true);  // flat tab buttons
  PageControl1->addTab(BuildInformationPage(), QStringLiteral("Information"));
  PageControl1->addTab(BuildDetailsPage(), QStringLiteral("Your Details"));
  PageControl1->addTab(BuildPrinterPage(), QStringLiteral("Printer Model"));
  PageControl1->addTab(BuildInkPage(), QStringLiteral("Ink/Ribbon"));
  PageControl1->addTab(BuildMediaPage(), QStringLiteral("Media"));
  // This tab has to stay last: PageChanged submits on the highest index, whatever page is there.
  PageControl1->addTab(BuildSubmitPage(), QStringLiteral("Submit"));
  layout->addWidget(PageControl1, 1);

  auto* buttons = new QHBoxLayout;
  btnhelp = Named(new QPushButton(QStringLiteral("Help")), "btnhelp");
  // The wizard has no help of its own: the button stays, greyed, so that it
  // never seems to do something.
  btnhelp->setEnabled(false);
  btnback = Named(new QPushButton(QStringLiteral("< Back")), "btnback", QStringLiteral("Back"));
  btnnext = Named(new QPushButton(QStringLiteral("Next >")), "btnnext", QStringLiteral("Next"));
  btncancel = Named(new QPushButton(QStringLiteral("Cancel")), "btncancel");
  btnnext->setDefault(true);
  buttons->addWidget(btnhelp);
  buttons->addStretch();
  buttons->addWidget(btnback);
  buttons->addWidget(btnnext);
  buttons->addWidget(btncancel);
  layout->addLayout(buttons);

  // Connected only after the tabs and buttons exist. Adding the first tab already emits
  // currentChanged, and PageChanged uses btnnext and btnback.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) { PageChanged(i); });
  connect(btnnext, &QPushButton::clicked, this, [this] { GoToPage(PageControl1->currentIndex() + 1); });
  connect(btnback, &QPushButton::clicked, this, [this] { GoToPage(PageControl1->currentIndex() - 1); });
  connect(btncancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnok, &QPushButton::clicked, this, [this] { OkClick(); });

  // The order matters: the remembered lists go in first, then the request's values replace what
  // the boxes show.
  RestoreAnswers();
  FillFromRequest();
  // Called by hand because the current tab has not changed since the connection was made, so no
  // signal would set the buttons. On index 0 this greys Back and enables Next.
  PageChanged(PageControl1->currentIndex());
  resize(560, 430);
}

// While QWidget's destructor closes the children, a focused edit may still
// emit; nothing may reach this form by then.
Tfprofilewiz::~Tfprofilewiz() {
  // findChildren searches the whole tree, so widgets nested in the pages are included. The lambdas
  // were connected with this form as their context object, so disconnecting by receiver removes
  // them too.
  for (QObject* o : findChildren<QObject*>()) disconnect(o, nullptr, this, nullptr);
}

QWidget* Tfprofilewiz::BuildInformationPage() {
  auto* page = Named(new QWidget, "TabInformation", QStringLiteral("Information"));
  auto* l = new QVBoxLayout(page);
  auto* text = Named(new QLabel(QStringLiteral(
                         "This wizard collects what the profiling service needs to make a profile for your "
                         "printer: your details, the printer model, the ink and the media.\n\n"
                         "Your answers are printed on the profile sheet and kept with its data files, so that "
                         "the profile that comes back can be matched to you and your media.\n\n"
                         "Business Name and Email are required. Press Next > to begin.")),
                     "lblinformation");
  text->setWordWrap(true);
  l->addWidget(text);
  l->addStretch();
  return page;
}

QWidget* Tfprofilewiz::BuildDetailsPage() {
  auto* page = Named(new QWidget, "TabDetails", QStringLiteral("Your Details"));
  auto* form = new QFormLayout(page);
  edbusinessname = TextBox("edbusinessname", QStringLiteral("Business Name"));
  edcontact = TextBox("edcontact", QStringLiteral("Contact"));
  edstreet = TextBox("edstreet", QStringLiteral("Street Address"));
  edcity = TextBox("edcity", QStringLiteral("City, State"));
  edcountry = TextBox("edcountry", QStringLiteral("Country, Zip"));
  edphone = TextBox("edphone", QStringLiteral("Phone"));
  edfax = TextBox("edfax", QStringLiteral("Fax"));
  edemail = TextBox("edemail", QStringLiteral("Email"));
  AddRow(form, "Business Name", edbusinessname);
  AddRow(form, "Contact ", edcontact);
  AddRow(form, "Street Address", edstreet);
  AddRow(form, "City, State", edcity);
  AddRow(form, "Country, Zip ", edcountry);
  AddRow(form, "Phone", edphone);
  AddRow(form, "Fax", edfax);
  AddRow(form, "Email", edemail);
  // This only informs assistive technology and checks nothing; whether the request is complete is
  // decided through RequestSummary in Submit.
  edbusinessname->setAccessibleDescription(QStringLiteral("required"));
  edemail->setAccessibleDescription(QStringLiteral("required"));
  return page;
}

QWidget* Tfprofilewiz::BuildPrinterPage() {
  auto* page = Named(new QWidget, "TabPrinter", QStringLiteral("Printer Model"));
  auto* form = new QFormLayout(page);
  cbprintermodel = EditableList("cbprintermodel", QStringLiteral("Printer Model"));
  const QString hint = QStringLiteral("(If your printer is not in this list, type it in!)");
  cbprintermodel->setToolTip(hint);
  cbprintermodel->setAccessibleDescription(hint);
  AddRow(form, "Printer Model", cbprintermodel);
  auto* hintLabel = Named(new QLabel(hint), "lblprinterhint");
  form->addRow(QString(), hintLabel);
  // This label and the resolution label below carry data as well as showing it: Submit reads their
  // text back into Working_. A decoration or unit added to the text would end up in the request.
  lblprintertype = Named(new QLabel, "lblprintertype", QStringLiteral("Printer Type"));
  AddRow(form, "Printer Type", lblprintertype);
  lblresolution = Named(new QLabel, "lblresolution", QStringLiteral("Resolution"));
  AddRow(form, "Resolution", lblresolution);
  // Record texts are shown as they are, never read as markup.
  lblprintertype->setTextFormat(Qt::PlainText);
  lblresolution->setTextFormat(Qt::PlainText);

  auto* modes = Named(new QGroupBox(QStringLiteral("Mode")), "gbmode");
  auto* ml = new QHBoxLayout(modes);
  rbdraft = Named(new QRadioButton(QStringLiteral("Draft")), "rbdraft");
  rbnormal = Named(new QRadioButton(QStringLiteral("Normal")), "rbnormal");
  rbhires = Named(new QRadioButton(QStringLiteral("Hi-Res")), "rbhires");
  rbcustom = Named(new QRadioButton(QStringLiteral("Custom")), "rbcustom");
  rbcustom->setVisible(false);
  // Joining the group box's layout gives the buttons one parent, which makes them mutually
  // exclusive without a QButtonGroup.
  for (QRadioButton* b : {rbdraft, rbnormal, rbhires, rbcustom}) ml->addWidget(b);
  form->addRow(modes);
  // Clicks only: checking a button while filling leaves the label as the record says.
  connect(rbdraft, &QRadioButton::clicked, this, [this] { SetResolution("DRAFT"); });
  connect(rbnormal, &QRadioButton::clicked, this, [this] { SetResolution("NORMAL"); });
  connect(rbhires, &QRadioButton::clicked, this, [this] { SetResolution("HIRES"); });
  connect(rbcustom, &QRadioButton::clicked, this, [this] {
    for (QRadioButton* b : {rbdraft, rbnormal, rbhires}) b->setVisible(false);
    SetResolution("CUSTOM");
  });
  return page;
}

QWidget* Tfprofilewiz::BuildInkPage() {
  auto* page = Named(new QWidget, "TabInk", QStringLiteral("Ink/Ribbon"));
  auto* form = new QFormLayout(page);
  cbinktype = FixedList("cbinktype", QStringLiteral("Ink Type"), RequestInkTypes());
  edinkset = TextBox("edinkset", QStringLiteral("Ink Set"));
  edinkset->setReadOnly(true);
  // A read-only edit keeps the look of an editable one in many styles, so its background takes the
  // button colour to show that it cannot be typed in.
  QPalette grey = edinkset->palette();
  grey.setColor(QPalette::Base, grey.color(QPalette::Button));
  edinkset->setPalette(grey);
  cbinkmaker = EditableList("cbinkmaker", QStringLiteral("Ink Manufacturer"));
  edinkbrand = TextBox("edinkbrand", QStringLiteral("Ink Brand Name"));
  edinkcode = TextBox("edinkcode", QStringLiteral("Ink Code"));
  AddRow(form, "Ink Type:", cbinktype);
  AddRow(form, "Ink Set:", edinkset);
  AddRow(form, "Ink Manufacturer:", cbinkmaker);
  AddRow(form, "Brand Name:", edinkbrand);
  AddRow(form, "Code:", edinkcode);
  return page;
}

QWidget* Tfprofilewiz::BuildMediaPage() {
  auto* page = Named(new QWidget, "TabMedia", QStringLiteral("Media"));
  auto* form = new QFormLayout(page);
  cbmediatype = FixedList("cbmediatype", QStringLiteral("Media Type"), RequestMediaTypes());
  cbmediamaker = EditableList("cbmediamaker", QStringLiteral("Media Manufacturer"));
  cbmediadesc = EditableList("cbmediadesc", QStringLiteral("Media Desc"));
  edmediabrand = TextBox("edmediabrand", QStringLiteral("Media Brand Name"));
  edmediacode = TextBox("edmediacode", QStringLiteral("Media Code"));
  AddRow(form, "Media Type:", cbmediatype);
  AddRow(form, "Manufacturer:", cbmediamaker);
  AddRow(form, "Media Desc:", cbmediadesc);
  AddRow(form, "Brand Name:", edmediabrand);
  AddRow(form, "Code:", edmediacode);
  return page;
}

QWidget* Tfprofilewiz::BuildSubmitPage() {
  auto* page = Named(new QWidget, "TabSubmit", QStringLiteral("Submit"));
  auto* l = new QVBoxLayout(page);
  memosummary = Named(new QPlainTextEdit, "memosummary", QStringLiteral("Summary"));
  memosummary->setReadOnly(true);
  QFont mono(QStringLiteral("Courier New"));
  // The hint makes Qt pick another fixed-pitch font where Courier New is not installed, so that
  // text aligned by spaces stays aligned.
  mono.setStyleHint(QFont::Monospace);
  memosummary->setFont(mono);
  // Tab stops are set in pixels, so two columns are worked out from the width of a space in this
  // same font. Changing the font means computing this again.
  memosummary->setTabStopDistance(QFontMetricsF(mono).horizontalAdvance(QLatin1Char(' ')) * 2);
  memosummary->setLineWrapMode(QPlainTextEdit::NoWrap);
  btnok = Named(new QPushButton(QStringLiteral("OK")), "btnok");
  // Stays disabled until Submit finds the request complete; OkClick relies on this state too.
  btnok->setEnabled(false);
  l->addWidget(memosummary, 1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(btnok);
  l->addLayout(row);
  return page;
}

// Fills the contact boxes and the editable lists from the remembered answers. A failed load falls
// back to the initial lists; an exception from that second load is not caught here and leaves the
// constructor, to be reported by RunProfileWizard.
void Tfprofilewiz::RestoreAnswers() {
  try {
    Answers_ = LoadProfileWizardAnswers(AnswersFile_);
  } catch (const std::exception&) {
    Answers_ = LoadProfileWizardAnswers("");  // unreadable: the initial lists
  }
  // The ink and media types are fixed lists whatever a remembered file says.
  Answers_.InkTypes = RequestInkTypes();
  // The two combo boxes need no refill, as FixedList filled them from the same functions.
  Answers_.MediaTypes = RequestMediaTypes();
  // The position in this array is the only link between a box and its stored detail, so the order
  // must match the array in SaveAnswers.
  QLineEdit* details[8] = {edbusinessname, edcontact, edstreet, edcity, edcountry, edphone, edfax, edemail};
  for (std::size_t i = 0; i < 8; ++i) details[i]->setText(Q(Answers_.Details[i]));
  SetItems(cbprintermodel, Answers_.PrinterModels);
  SetItems(cbinkmaker, Answers_.InkMakers);
  SetItems(cbmediadesc, Answers_.MediaDescriptions);
  SetItems(cbmediamaker, Answers_.MediaMakers);
}

// Shows the request's own values, replacing remembered ones where both exist. A media or ink type
// that is not in its fixed list shows as the first entry, and Submit then stores that entry in the
// request.
void Tfprofilewiz::FillFromRequest() {
  Choose(cbmediatype, Working_.Get(RequestField::MediaType));
  Choose(cbinktype, Working_.Get(RequestField::InkType));
  edinkset->setText(Q(Working_.Get(RequestField::InkSetName)));
  lblprintertype->setText(Q(Working_.Get(RequestField::PrinterType)));
  cbprintermodel->setEditText(Q(Working_.Get(RequestField::PrinterModel)));
  const std::string resolution = Working_.Get(RequestField::Resolution);
  lblresolution->setText(Q(resolution));
  // Normal stands for any resolution other than DRAFT and HIRES. With a record text such as "600
  // DPI" the label keeps "600 DPI" while Normal is checked, and Submit stores "600 DPI" unless a
  // mode is clicked.
  QRadioButton* mode = rbnormal;
  if (resolution == "DRAFT") mode = rbdraft;
  if (resolution == "HIRES") mode = rbhires;
  mode->setChecked(true);
}

void Tfprofilewiz::SetResolution(const char* mode) { lblresolution->setText(QString::fromLatin1(mode)); }

// Only switches the tab; the buttons and the submitting follow from currentChanged. An index
// outside the tabs is ignored, so with six tabs a step from 5 to 6 does nothing.
void Tfprofilewiz::GoToPage(int index) {
  if (index >= 0 && index < PageControl1->count()) PageControl1->setCurrentIndex(index);
}

// Runs for clicks on the tabs as well as for Back and Next, so jumping straight to the last tab
// also submits. Each return to that tab submits again and picks up corrections made on other
// pages.
void Tfprofilewiz::PageChanged(int index) {
  const int last = PageControl1->count() - 1;
  btnnext->setEnabled(index < last);
  btnback->setEnabled(index > 0);
  if (index == last) Submit();
}

// Copies every answer into Working_, even when the request turns out incomplete, then sets the
// summary and the OK button from the result. The answers are edited on other pages than the one
// holding OK, so returning to press it runs this again and Working_ matches the boxes.
bool Tfprofilewiz::Submit() {
  const std::pair<RequestField, QString> texts[] = {
      {RequestField::BusinessName, edbusinessname->text()},
      {RequestField::Contact, edcontact->text()},
      {RequestField::StreetAddress, edstreet->text()},
      {RequestField::CityState, edcity->text()},
      {RequestField::CountryZip, edcountry->text()},
      {RequestField::Phone, edphone->text()},
      {RequestField::Fax, edfax->text()},
      {RequestField::Email, edemail->text()},
      {RequestField::PrinterModel, cbprintermodel->currentText()},
      {RequestField::PrinterType, lblprintertype->text()},
      {RequestField::Resolution, lblresolution->text()},
      {RequestField::InkType, cbinktype->currentText()},
      {RequestField::InkSetName, edinkset->text()},
      {RequestField::MediaType, cbmediatype->currentText()},
      {RequestField::InkMaker, cbinkmaker->currentText()},
      {RequestField::InkBrand, edinkbrand->text()},
      {RequestField::InkCode, edinkcode->text()},
      {RequestField::MediaMaker, cbmediamaker->currentText()},
      {RequestField::MediaDescription, cbmediadesc->currentText()},
      {RequestField::MediaBrand, edmediabrand->text()},
      {RequestField::MediaCode, edmediacode->text()},
  };
  for (const auto& [field, text] : texts) Working_.Set(field, S(text));

  const std::optional<std::string> summary = RequestSummary(Working_);
  if (!summary) {
    memosummary->setPlainText(QString::fromLatin1(kRequestIncompleteText));
    // Needed although the button starts disabled: an earlier pass may have enabled it before the
    // operator went back and emptied a required box.
    btnok->setEnabled(false);
    return false;
  }
  memosummary->setPlainText(Q(*summary));
  btnok->setEnabled(true);
  // Next was the default button but is disabled on this page, so Enter is handed over to OK.
  btnok->setDefault(true);

  // The typed entries join their lists (an empty box adds nothing).
  const std::pair<QComboBox*, std::vector<std::string>*> lists[] = {{cbprintermodel, &Answers_.PrinterModels},
                                                                    {cbinkmaker, &Answers_.InkMakers},
                                                                    {cbmediamaker, &Answers_.MediaMakers},
                                                                    {cbmediadesc, &Answers_.MediaDescriptions}};
  // The pairs hold pointers, so adding an entry changes Answers_ itself. Nothing reaches the
  // answers file until OK.
  for (auto [combo, list] : lists) {
    const std::string typed = S(combo->currentText());
    if (typed.find_first_not_of(' ') == std::string::npos) continue;
    // The returned position is used as the combo index, which works because SetItems loads the
    // list in the same order. An entry at position 1 of the list is selected with index 1.
    const std::size_t at = AddToSortedList(*list, typed);
    SetItems(combo, *list);
    combo->setCurrentIndex(static_cast<int>(at));
  }
  return true;
}

void Tfprofilewiz::SaveAnswers() {
  QLineEdit* details[8] = {edbusinessname, edcontact, edstreet, edcity, edcountry, edphone, edfax, edemail};
  // Only the contact details are collected here, since Submit has already put the typed entries
  // into the lists of Answers_.
  for (std::size_t i = 0; i < 8; ++i) Answers_.Details[i] = S(details[i]->text());
  SaveProfileWizardAnswers(Answers_, AnswersFile_);
}

void Tfprofilewiz::OkClick() {
  // A disabled button emits no click, so this guards direct calls and keeps an incomplete request
  // from being accepted.
  if (!btnok->isEnabled()) return;
  // The order stands even when the answers cannot be remembered.
  try {
    SaveAnswers();
  } catch (const std::exception& e) {
    GetPrompts().Message(std::string("Your answers could not be remembered for the next time:\n") + e.what(),
                         MessageKind::Warning, Buttons::Ok, Answer::Ok);
  }
  accept();
}

// Returns true only after the operator accepted, and only then is `request` overwritten.
// Cancelling, having no operator or an exception while the form is built or run returns false with
// the request unchanged.
bool RunProfileWizard(ProfileRequest& request) {
  // A non-empty reason means the dialog cannot be used, so it is reported before any form is
  // built.
  if (const std::string why = NoOperatorReason(); !why.empty()) {
    GetPrompts().Message(why, MessageKind::Error, Buttons::Ok, Answer::Ok);
    return false;
  }
  try {
    Tfprofilewiz form(request, HostWidget());
    if (ExecModal(form) != QDialog::Accepted) return false;
    request = form.Request();
    return true;
  } catch (const std::exception& e) {
    // The form lives inside the try block, so it is already destroyed when this message appears.
    GetPrompts().Message(e.what(), MessageKind::Error, Buttons::Ok, Answer::Ok);
    return false;
  }
}

}  // namespace kr::ui
