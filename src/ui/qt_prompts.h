// Message boxes, input boxes and pickers with Qt's own (non-native) dialogs,
// owned by the host window. Where no operator can answer (no display, or a
// terminal host outside our forms) the console answers instead.
#pragma once

#include "platform/prompts.h"

namespace kr::ui {

class QtPrompts final : public Prompts {
 public:
  Answer Message(const std::string& text, MessageKind kind, Buttons buttons, Answer def) override;
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& def) override;
  std::optional<std::string> OpenFile(const FileDialogOptions& o) override;
  std::optional<std::string> SaveFile(const FileDialogOptions& o) override;
  std::optional<std::string> ChooseFolder(const std::string& title, const std::string& initial) override;
  std::optional<std::uint32_t> ChooseColour(std::uint32_t initial) override;

 private:
  ConsolePrompts Console_;
};

// "Profiles (*.icc *.ini)|*.icc;*.ini|All files|*" as Qt's name filters
// ("Profiles (*.icc *.ini);;All files (*)").
std::string QtNameFilters(const std::string& filter);

}  // namespace kr::ui
