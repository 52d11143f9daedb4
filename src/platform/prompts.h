// Message boxes, input boxes and file/folder/colour pickers as a service, so the
// library never blocks on a dialog nobody can see. Qt supplies the real one; the
// console one prints to stderr and takes the default; the scripted one is for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kr {

// Message texts break lines with '\n', the one convention of the library.
// Texts that arrive with CR or CR LF breaks are normalised by every Prompts.
std::string NormaliseLineBreaks(const std::string& text);

// The question asked after a failure during a job or a transfer (Abort / Retry).
inline constexpr const char* kAskContinueText =
    "There was a problem with the current print job.\nDo you wish to continue?";

enum class MessageKind { Confirmation, Warning, Error, Information };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, AbortRetry };
enum class Answer { Ok, Cancel, Yes, No, Abort, Retry };

struct FileDialogOptions {
  std::string Title;
  std::string Filter;      // "Profiles (*.icc *.ini)|*.icc;*.ini|All files|*"
  std::string InitialDir;
  std::string FileName;
  std::string DefaultExt;
};

class Prompts {
 public:
  virtual ~Prompts() = default;
  // Shows `text`; returns the button pressed (`def` when nobody can answer).
  virtual Answer Message(const std::string& text, MessageKind kind, Buttons buttons, Answer def) = 0;
  virtual std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                           const std::string& def) = 0;
  virtual std::optional<std::string> OpenFile(const FileDialogOptions& o) = 0;
  virtual std::optional<std::string> SaveFile(const FileDialogOptions& o) = 0;
  virtual std::optional<std::string> ChooseFolder(const std::string& title, const std::string& initial) = 0;
  virtual std::optional<std::uint32_t> ChooseColour(std::uint32_t initial) = 0;  // 0x00BBGGRR
};

// Prints every message to stderr and answers with the default; pickers cancel.
class ConsolePrompts final : public Prompts {
 public:
  Answer Message(const std::string& text, MessageKind kind, Buttons buttons, Answer def) override;
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& def) override;
  std::optional<std::string> OpenFile(const FileDialogOptions& o) override;
  std::optional<std::string> SaveFile(const FileDialogOptions& o) override;
  std::optional<std::string> ChooseFolder(const std::string& title, const std::string& initial) override;
  std::optional<std::uint32_t> ChooseColour(std::uint32_t initial) override;
};

// Answers from queues set up by a test and records every message shown.
// An empty queue answers with the default (messages) or cancels (others).
class ScriptedPrompts final : public Prompts {
 public:
  void SetNextAnswer(Answer a) { Answers.push_back(a); }
  void SetNextText(std::optional<std::string> s) { Texts.push_back(std::move(s)); }
  void SetNextColour(std::optional<std::uint32_t> c) { Colours.push_back(c); }

  Answer Message(const std::string& text, MessageKind kind, Buttons buttons, Answer def) override;
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& def) override;
  std::optional<std::string> OpenFile(const FileDialogOptions& o) override;
  std::optional<std::string> SaveFile(const FileDialogOptions& o) override;
  std::optional<std::string> ChooseFolder(const std::string& title, const std::string& initial) override;
  std::optional<std::uint32_t> ChooseColour(std::uint32_t initial) override;

  struct Shown {
    std::string Text;
    MessageKind Kind;
  };
  std::vector<Shown> Messages;
  std::deque<Answer> Answers;
  std::deque<std::optional<std::string>> Texts;  // inputs and file/folder pickers
  std::deque<std::optional<std::uint32_t>> Colours;
};

// The process's prompt service (console until something else is installed).
Prompts& GetPrompts();
// Installs a service; returns the previous one. Passing null restores the console.
std::unique_ptr<Prompts> SetPrompts(std::unique_ptr<Prompts> p);

}  // namespace kr
