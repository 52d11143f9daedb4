/*
 * Formats and answers user prompts without a window, and holds the one prompt service of the
 * process. Callers take the current service from GetPrompts and call it directly; SetPrompts swaps
 * it. The mutex covers only the installed pointer, not the calls made through the returned
 * reference, so a service must outlive its users.
 */
#include "platform/prompts.h"

#include <cstdio>
#include <mutex>

namespace kr {

namespace {

const char* KindText(MessageKind k) {
  switch (k) {
    case MessageKind::Confirmation: return "Question";
    case MessageKind::Warning: return "Warning";
    case MessageKind::Error: return "Error";
    case MessageKind::Information: return "Information";
  }
  return "";
}

const char* AnswerText(Answer a) {
  switch (a) {
    case Answer::Ok: return "OK";
    case Answer::Cancel: return "Cancel";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
    case Answer::Abort: return "Abort";
    case Answer::Retry: return "Retry";
  }
  return "";
}

struct PromptService {
  std::mutex Mutex;
  std::unique_ptr<Prompts> Installed;
};
PromptService& Service() {
  static PromptService s;
  return s;
}

}  // namespace

// Turns CR LF and lone CR into one '\n' each: "a\r\nb\rc" becomes "a\nb\nc". The result is never
// longer than the input, so the reserve is enough.
std::string NormaliseLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

Answer ConsolePrompts::Message(const std::string& text, MessageKind kind, Buttons, Answer def) {
  const std::string shown = NormaliseLineBreaks(text);
  std::fprintf(stderr, "%s: %s [%s]\n", KindText(kind), shown.c_str(), AnswerText(def));
  return def;
}

// Returns the default as a given answer, even when it is empty; the pickers below return nullopt,
// which means cancelled.
std::optional<std::string> ConsolePrompts::Input(const std::string& caption, const std::string& prompt,
                                                 const std::string& def) {
  std::fprintf(stderr, "%s: %s [%s]\n", caption.c_str(), prompt.c_str(), def.c_str());
  return def;
}
std::optional<std::string> ConsolePrompts::OpenFile(const FileDialogOptions&) { return std::nullopt; }
std::optional<std::string> ConsolePrompts::SaveFile(const FileDialogOptions&) { return std::nullopt; }
std::optional<std::string> ConsolePrompts::ChooseFolder(const std::string&, const std::string&) {
  return std::nullopt;
}
std::optional<std::uint32_t> ConsolePrompts::ChooseColour(std::uint32_t) { return std::nullopt; }

Answer ScriptedPrompts::Message(const std::string& text, MessageKind kind, Buttons, Answer def) {
  Messages.push_back({text, kind});
  if (Answers.empty()) return def;
  const Answer a = Answers.front();
  Answers.pop_front();
  return a;
}

namespace {
// Takes the front entry. An empty queue and a queued nullopt look the same to the caller: both
// cancel.
std::optional<std::string> Next(std::deque<std::optional<std::string>>& q) {
  if (q.empty()) return std::nullopt;
  auto v = q.front();
  q.pop_front();
  return v;
}
}  // namespace

// Inputs and path pickers draw from the one Texts queue, so a test must queue entries in the order
// the calls will come. The offered default is ignored.
std::optional<std::string> ScriptedPrompts::Input(const std::string&, const std::string&, const std::string&) {
  return Next(Texts);
}
std::optional<std::string> ScriptedPrompts::OpenFile(const FileDialogOptions&) { return Next(Texts); }
std::optional<std::string> ScriptedPrompts::SaveFile(const FileDialogOptions&) { return Next(Texts); }
std::optional<std::string> ScriptedPrompts::ChooseFolder(const std::string&, const std::string&) {
  return Next(Texts);
}
std::optional<std::uint32_t> ScriptedPrompts::ChooseColour(std::uint32_t) {
  if (Colours.empty()) return std::nullopt;
  auto c = Colours.front();
  Colours.pop_front();
  return c;
}

Prompts& GetPrompts() {
  PromptService& s = Service();
  std::lock_guard lock(s.Mutex);
  if (!s.Installed) s.Installed = std::make_unique<ConsolePrompts>();
  return *s.Installed;
}

// Returns null if nothing was installed or asked for yet; handing that null back later restores
// the console. Destroying the returned service invalidates references GetPrompts gave out for it.
std::unique_ptr<Prompts> SetPrompts(std::unique_ptr<Prompts> p) {
  PromptService& s = Service();
  std::lock_guard lock(s.Mutex);
  std::unique_ptr<Prompts> old = std::move(s.Installed);
  s.Installed = p ? std::move(p) : std::make_unique<ConsolePrompts>();
  return old;
}

}  // namespace kr
