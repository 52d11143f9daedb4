// The settings dialog, one picture per page, on the default settings (and the
// sample profile when there is one). No print server is asked, so the
// pictures never show this machine's queues.
#include <QApplication>
#include <QTabWidget>
#include <cstdio>
#include <cstdlib>

#include "job/plugin_instance.h"
#include "ui/tfsettings.h"
#include "screen_grab.h"

bool RenderSettingsPages(const QString& dir, const QString& profile) {
  ::setenv("CUPS_SERVER", "/nonexistent/kr-form-screens/cups.sock", 1);
  kr::Plugin plugin;
  plugin.ResetSettings();
  plugin.Settings.RecordSize = kr::kSettingsBlockSize;
  plugin.Settings.DriverName.Assign(kr::kDriverName);
  if (!profile.isEmpty()) plugin.Settings.ProfileName.Assign(profile.toStdString());
  bool ok = true;
  kr::ui::Tfsettings dialog(plugin);
  dialog.show();
  for (int i = 0; i < dialog.PageControl1->count(); ++i) {
    dialog.PageControl1->setCurrentIndex(i);
    QApplication::processEvents();
    const QString name = "Tfsettings-" + dialog.PageControl1->tabText(i).replace(' ', '_');
    ok &= SaveScreen(dialog.grab(), dir, name);
  }
  dialog.close();
  return ok;
}
