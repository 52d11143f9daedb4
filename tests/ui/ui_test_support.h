// What the window tests share: an offscreen application whose forms are shown
// (the test answers them), scripted prompts, and a way to act on a modal
// window from inside its own event loop.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/prompts.h"

namespace kr::uitest {

// Installs fresh scripted prompts for the scope of a test.
class ScriptedScope {
 public:
  ScriptedScope() {
    auto p = std::make_unique<ScriptedPrompts>();
    Prompts = p.get();
    Old_ = SetPrompts(std::move(p));
  }
  ~ScriptedScope() { SetPrompts(std::move(Old_)); }
  ScriptedPrompts* Prompts;

 private:
  std::unique_ptr<kr::Prompts> Old_;
};

// Calls `fn` with the next modal window once it is up (checked every 10 ms for
// up to 5 s; `fn` gets null when none came).
inline void WhenModal(std::function<void(QWidget*)> fn, QWidget* other = nullptr) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, fn, other] {
    QWidget* w = QApplication::activeModalWidget();
    if ((w && w != other) || ++*tries > 500) {
      timer->stop();
      timer->deleteLater();
      fn(w != other ? w : nullptr);
    }
  });
  timer->start();
}

}  // namespace kr::uitest
