/*
 * Answers the program's prompts with Qt dialogs, or passes them to the console when UseWindows()
 * says no window should be used. Each windowed prompt follows the same path: a FormScope counts it
 * as an open form, PromptParent() picks its owner, and AttachTransient() ties it to the host
 * window if there is no such owner. The dialog then runs modally and its result is turned back
 * into the program's own types, with an empty optional for a cancelled picker or input. The
 * helpers translate buttons, icons and file filters between the two sides.
 */
#include "ui/qt_prompts.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/qt_app.h"

namespace kr::ui {

namespace {

QString Text(const std::string& s) { return QString::fromStdString(NormaliseLineBreaks(s)); }

QMessageBox::StandardButton ToQt(Answer a) {
  switch (a) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    case Answer::Abort: return QMessageBox::Abort;
    case Answer::Retry: return QMessageBox::Retry;
  }
  // Reached only by a value outside the enumeration; the box then gets no preset button.
  return QMessageBox::NoButton;
}

QMessageBox::StandardButtons ButtonSet(Buttons b) {
  switch (b) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::AbortRetry: return QMessageBox::Abort | QMessageBox::Retry;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon Icon(MessageKind k) {
  switch (k) {
    case MessageKind::Confirmation: return QMessageBox::Question;
    case MessageKind::Warning: return QMessageBox::Warning;
    case MessageKind::Error: return QMessageBox::Critical;
    case MessageKind::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

const char* Title(MessageKind k) {
  switch (k) {
    case MessageKind::Confirmation: return "Confirm";
    case MessageKind::Warning: return "Warning";
    case MessageKind::Error: return "Error";
    case MessageKind::Information: return "Information";
  }
  return "";
}

// Converts the result of exec(). A value that is none of the six known buttons falls back to the
// caller's default answer.
Answer FromQt(int b, Answer def) {
  switch (b) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Retry: return Answer::Retry;
    default: return def;
  }
}

// Dialog-level answers of the escape key: the box's cancel-like button.
QMessageBox::StandardButton EscapeButton(Buttons b) {
  switch (b) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::No;
    case Buttons::YesNoCancel: return QMessageBox::Cancel;
    case Buttons::AbortRetry: return QMessageBox::Abort;
  }
  return QMessageBox::NoButton;
}

// An empty path counts as no choice, so callers never receive an engaged optional holding an empty
// string.
std::optional<std::string> Chosen(const QString& s) {
  if (s.isEmpty()) return std::nullopt;
  return s.toStdString();
}

}  // namespace

// Splits the text at each bar, then joins the parts in pairs of description and patterns.
// "Images|*.png;*.bmp|All files|*" becomes "Images (*.png *.bmp);;All files (*)".
std::string QtNameFilters(const std::string& filter) {
  if (filter.empty()) return {};
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = filter.find('|', start);
    // The last part has no bar after it and runs to the end of the text, so a trailing bar yields
    // an empty last part.
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::string out;
  // Stops before a description that has no patterns, so an odd last part is dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    // Qt separates the patterns inside the parentheses with spaces, not semicolons.
    for (char& c : patterns)
      if (c == ';') c = ' ';
    std::string name = parts[i];
    // A description that already lists its patterns keeps them once.
    if (name.find('(') == std::string::npos) name += " (" + patterns + ")";
    if (!out.empty()) out += ";;";
    out += name;
  }
  return out;
}

Answer QtPrompts::Message(const std::string& text, MessageKind kind, Buttons buttons, Answer def) {
  if (!UseWindows()) return Console_.Message(text, kind, buttons, def);
  // While this scope lives UseWindows() sees an open form, so a prompt raised from the dialog's
  // event loop also counts as coming from a windowed program.
  FormScope scope;
  QWidget* parent = PromptParent();
  QMessageBox box(Icon(kind), Title(kind), Text(text), ButtonSet(buttons), parent);
  // Has to come before exec(), which shows the box. The transient link keeps it above the host
  // window without making it a child, which would be disabled along with the host.
  if (!parent) AttachTransient(&box);
  box.setDefaultButton(ToQt(def));
  // Escape and the close box now act as this button, so dismissing an AbortRetry box answers
  // Abort, whatever the default is.
  box.setEscapeButton(EscapeButton(buttons));
  return FromQt(box.exec(), def);
}

std::optional<std::string> QtPrompts::Input(const std::string& caption, const std::string& prompt,
                                            const std::string& def) {
  if (!UseWindows()) return Console_.Input(caption, prompt, def);
  FormScope scope;
  QInputDialog d(PromptParent());
  if (!d.parentWidget()) AttachTransient(&d);
  d.setWindowTitle(Text(caption));
  d.setLabelText(Text(prompt));
  d.setTextValue(QString::fromStdString(def));
  // Only cancelling gives no value; an empty text that was accepted is returned as an empty
  // string.
  if (d.exec() != QDialog::Accepted) return std::nullopt;
  return d.textValue().toStdString();
}

namespace {
// Shared by OpenFile and SaveFile, which have already checked UseWindows().
std::optional<std::string> FileDialog(const FileDialogOptions& o, bool save) {
  FormScope scope;
  QFileDialog d(PromptParent(), QString::fromStdString(o.Title), QString::fromStdString(o.InitialDir),
                QString::fromStdString(QtNameFilters(o.Filter)));
  // Chosen ahead of the other settings, because switching between native and Qt's own dialog
  // affects how they are applied.
  d.setOption(QFileDialog::DontUseNativeDialog);
  if (!d.parentWidget()) AttachTransient(&d);
  d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving may name a file that does not exist yet; opening requires one that does.
  d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Qt appends this suffix to a typed name that has none.
  if (!o.DefaultExt.empty()) d.setDefaultSuffix(QString::fromStdString(o.DefaultExt));
  if (!o.FileName.empty()) d.selectFile(QString::fromStdString(o.FileName));
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
  return Chosen(d.selectedFiles().front());
}
}  // namespace

std::optional<std::string> QtPrompts::OpenFile(const FileDialogOptions& o) {
  if (!UseWindows()) return Console_.OpenFile(o);
  return FileDialog(o, false);
}

std::optional<std::string> QtPrompts::SaveFile(const FileDialogOptions& o) {
  if (!UseWindows()) return Console_.SaveFile(o);
  return FileDialog(o, true);
}

std::optional<std::string> QtPrompts::ChooseFolder(const std::string& title, const std::string& initial) {
  if (!UseWindows()) return Console_.ChooseFolder(title, initial);
  FormScope scope;
  QFileDialog d(PromptParent(), QString::fromStdString(title), QString::fromStdString(initial));
  d.setOption(QFileDialog::DontUseNativeDialog);
  // Together with the Directory mode this lists folders only and makes the result a folder.
  d.setOption(QFileDialog::ShowDirsOnly);
  d.setFileMode(QFileDialog::Directory);
  if (!d.parentWidget()) AttachTransient(&d);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
  return Chosen(d.selectedFiles().front());
}

std::optional<std::uint32_t> QtPrompts::ChooseColour(std::uint32_t initial) {
  if (!UseWindows()) return Console_.ChooseColour(initial);
  FormScope scope;
  // The colour is packed with red in the low byte, then green, then blue: 0x00FF8000 is red 0,
  // green 128, blue 255. Bits above the low 24 are ignored here and come back as zero.
  QColorDialog d(QColor(initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF), PromptParent());
  d.setOption(QColorDialog::DontUseNativeDialog);
  if (!d.parentWidget()) AttachTransient(&d);
  if (d.exec() != QDialog::Accepted) return std::nullopt;
  const QColor c = d.selectedColor();
  return static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
         (static_cast<std::uint32_t>(c.blue()) << 16);
}

}  // namespace kr::ui
