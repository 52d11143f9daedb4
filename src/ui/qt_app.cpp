#include "ui/qt_app.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef KR_HAVE_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

#include "platform/message_pump.h"
#include "platform/prompts.h"
#include "ui/qt_prompts.h"
#include "job/plugin_instance.h"
#include "ui/job_windows.h"

namespace kr::ui {

namespace {

// Process-wide services of the UI layer (one per process, like the application).
struct UiState {
  const std::intptr_t* Host = nullptr;  // the plug-in's record of the host window
  QPointer<QWindow> Foreign;      // the host's window when it belongs to another process
  std::intptr_t ForeignId = 0;
  int FormsOpen = 0;
  bool OffscreenAllowed = false;
  bool Installed = false;
};

UiState& State() {
  static UiState s;
  return s;
}

// Marks the application this library created (it may outlive one load of the
// library: Qt stays loaded, and so does the application).
constexpr const char* kOwnedProperty = "kestrane_plugin_created";
bool AppIsOurs() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && app->property(kOwnedProperty).toBool();
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Arguments outliving the application we create.
int g_argc = 1;
char g_arg0[] = "kestrane-plugin";
char g_arg1[] = "-platform";
char g_arg2[64] = "offscreen";
char* g_argv[] = {g_arg0, g_arg1, g_arg2, nullptr};

bool OnAppThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

#ifdef KR_HAVE_XCB
bool IsX11Window(std::intptr_t id) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || id <= 0 || id > 0xFFFFFFFF) return false;
  xcb_connection_t* c = x11->connection();
  xcb_generic_error_t* err = nullptr;
  auto cookie = xcb_get_window_attributes(c, static_cast<xcb_window_t>(id));
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
      xcb_get_window_attributes_reply(c, cookie, &err), &std::free);
  std::free(err);
  return reply != nullptr;
}
#else
bool IsX11Window(std::intptr_t) { return false; }
#endif

// Qt cannot be unloaded and loaded again in one process (its globals and
// plug-ins outlive it), so once the plug-in has loaded it, it stays loaded
// even when the host unloads the plug-in.
void PinLibraryOf(const void* symbol) {
  Dl_info info{};
  if (::dladdr(symbol, &info) && info.dli_fname) ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void PinQt() {
  PinLibraryOf(&QCoreApplication::staticMetaObject);
  PinLibraryOf(&QGuiApplication::staticMetaObject);
  PinLibraryOf(&QApplication::staticMetaObject);
}

}  // namespace

QApplication* EnsureApplication() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    if (!OnAppThread()) return nullptr;
    return qobject_cast<QApplication*>(app);
  }
  // The user's platform choice stands. Otherwise the display's platform, falling
  // back to offscreen (which still draws text and bitmaps) when it cannot be
  // reached, so a dead display never aborts the host.
  const char* platform = "offscreen";
  if (EnvSet("WAYLAND_DISPLAY"))
    platform = "wayland;xcb;offscreen";
  else if (EnvSet("DISPLAY"))
    platform = "xcb;offscreen";
  std::snprintf(g_arg2, sizeof g_arg2, "%s", platform);
  g_argc = EnvSet("QT_QPA_PLATFORM") ? 1 : 3;
  auto* app = new QApplication(g_argc, g_argv);
  app->setProperty(kOwnedProperty, true);
  return app;
}

std::string NoOperatorReason() {
  QCoreApplication* existing = QCoreApplication::instance();
  if (!existing && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY"))
    return "No display: the window cannot be shown (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  if (existing && !OnAppThread()) return "The window cannot be shown from this thread";
  QApplication* app = EnsureApplication();
  if (!app) return "The host's Qt application has no widgets: the window cannot be shown";
  const QString platform = QGuiApplication::platformName();
  if ((platform == "offscreen" || platform == "minimal") && !State().OffscreenAllowed)
    return "No display: the window cannot be shown (Qt runs on the " + platform.toStdString() + " platform)";
  return {};
}

bool UseWindows() {
  const UiState& s = State();
  const bool windowedHost = HostWindow() != 0 || (QCoreApplication::instance() && !AppIsOurs()) || s.FormsOpen > 0;
  return windowedHost && CanShowModal();
}

std::intptr_t HostWindow() {
  const UiState& s = State();
  return s.Host ? *s.Host : 0;
}

QWidget* HostWidget() {
  const std::intptr_t h = HostWindow();
  if (h == 0 || !qApp || !OnAppThread()) return nullptr;
  return QWidget::find(static_cast<WId>(h));
}

void AttachToHost(QWidget* w) {
  if (!w) return;
  UiState& s = State();
  if (QWidget* parent = HostWidget()) {
    if (parent != w && w->parentWidget() != parent) w->setParent(parent, w->windowFlags() | Qt::Window);
    return;
  }
  const std::intptr_t host = HostWindow();
  if (s.Foreign && s.ForeignId != host) {
    delete s.Foreign.data();
    s.Foreign = nullptr;
  }
  if (host == 0 || QGuiApplication::platformName() != "xcb" || !IsX11Window(host)) return;
  if (!s.Foreign) {
    s.Foreign = QWindow::fromWinId(static_cast<WId>(host));
    s.ForeignId = host;
  }
  if (!s.Foreign) return;
  w->winId();  // makes the native window that carries the transient hint
  if (QWindow* own = w->windowHandle()) own->setTransientParent(s.Foreign);
}

void AttachTransient(QWidget* w) {
  if (!w) return;
  if (QWidget* host = HostWidget()) {
    w->winId();
    if (host->windowHandle() && w->windowHandle() && host->window() != w)
      w->windowHandle()->setTransientParent(host->window()->windowHandle());
    return;
  }
  AttachToHost(w);  // another process's window, or none
}

QWidget* PromptParent() {
  if (!qApp || !OnAppThread()) return nullptr;
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isEnabled()) return modal;
  if (QWidget* active = QApplication::activeWindow(); active && active->isEnabled()) return active;
  if (QWidget* host = HostWidget(); host && host->window()->isEnabled()) return host->window();
  return nullptr;
}

int ExecModal(QDialog& d) {
  FormScope scope;
  AttachToHost(&d);
  return d.exec();
}

FormScope::FormScope() { State().FormsOpen++; }
FormScope::~FormScope() { State().FormsOpen--; }

void SetOffscreenFormsAllowed(bool allowed) { State().OffscreenAllowed = allowed; }

void ProcessEvents() {
  if (OnAppThread()) QCoreApplication::processEvents();
}

void InstallQtUi(Plugin& plugin) {
  UiState& s = State();
  if (!s.Installed) {
    s.Installed = true;
    PinQt();
    SetPrompts(std::make_unique<QtPrompts>());
    SetMessagePump(&ProcessEvents);
  }
  s.Host = &plugin.Host.ParentWindow;
  InstallJobWindows(plugin);
}

void ShutdownQtUi() {
  UiState& s = State();
  if (!s.Installed) return;
  s.Installed = false;
  SetMessagePump(nullptr);
  SetPrompts(nullptr);
  s.Host = nullptr;
  delete s.Foreign.data();
  s.Foreign = nullptr;
  // The application we created stays (Qt stays loaded): a later load of the
  // library uses it again.
}

}  // namespace kr::ui
