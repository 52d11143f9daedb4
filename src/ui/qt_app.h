// The Qt side of the plug-in: one application (the host's, or ours created on
// first need on the calling thread), the host window that owns our forms, and
// the rule that nothing modal is shown where nobody can see it.
#pragma once

#include <cstdint>
#include <string>

class QApplication;
class QDialog;
class QWidget;

namespace kr {
class Plugin;
}

namespace kr::ui {

// The application, created on first need: offscreen when there is neither
// DISPLAY nor WAYLAND_DISPLAY. Null when the process has a non-widget Qt
// application or this is not the application's thread (nothing may be drawn).
QApplication* EnsureApplication();

// Empty when a modal form can be shown to an operator now; otherwise the reason
// ("No display ..."). A form that cannot be shown returns its cancelled result
// at once and records this reason for Plugin_LastError.
std::string NoOperatorReason();
inline bool CanShowModal() { return NoOperatorReason().empty(); }

// True when the job's reporting windows (status, spooling, progress) and the
// message boxes of a job are shown in windows: a form can be shown and the host
// is a windowed program (it gave its window, or it runs its own Qt application),
// or one of our forms is open. A terminal host keeps the terminal stand-ins.
bool UseWindows();

// The host window (Set_Plugin_Datatype 23; 0 = none).
std::intptr_t HostWindow();
// The widget of this process whose native window is the host window, or null.
QWidget* HostWidget();
// Makes top-level `w` owned by the host window: a widget of this process becomes
// its parent; another process's X11 window becomes its transient parent; a
// handle that is no window leaves it unowned.
void AttachToHost(QWidget* w);

// Makes top-level `w` stay above the host window without becoming its child
// (a child would be disabled with it): for the job's windows, which disable
// the host's windows while they are open.
void AttachTransient(QWidget* w);
// The widget a message box or picker belongs to: the active window when it
// takes input, else the host widget when it does, else none.
QWidget* PromptParent();

// Shows `d` modally, owned by the host window; while it runs, prompts use
// message boxes. Returns exec()'s result. Call only when CanShowModal().
int ExecModal(QDialog& d);

// Counts the plug-in forms open (prompts inside a form are message boxes).
class FormScope {
 public:
  FormScope();
  ~FormScope();
  FormScope(const FormScope&) = delete;
  FormScope& operator=(const FormScope&) = delete;
};

// Test drivers run on the offscreen platform and answer every prompt
// themselves: with this set, forms are shown there too.
void SetOffscreenFormsAllowed(bool allowed);

// Lets pending window messages run (the core's message pump).
void ProcessEvents();

// Puts the Qt prompts, the message pump and the job's windows in place; the
// host window is the one `plugin` records.
void InstallQtUi(Plugin& plugin);
// Undoes InstallQtUi (at unload, after the plug-in's windows are gone). An
// application we created stays for the rest of the process.
void ShutdownQtUi();

}  // namespace kr::ui
