// The "Preset Settings" list of the settings dialog's General page with its
// Store and Remove buttons, over a PresetList.
#pragma once

#include <QWidget>
#include <functional>

#include "job/presets.h"

class QComboBox;
class QToolButton;

namespace kr::ui {

class PresetPanel : public QWidget {
  Q_OBJECT

 public:
  // `block` is the dialog's settings block; `readControls` reads the dialog's
  // controls into it before a store, `fillControls` shows it after a recall.
  PresetPanel(SettingsBlock& block, std::function<void(SettingsBlock&)> readControls,
              std::function<void(const SettingsBlock&)> fillControls, PresetStore store = PresetStore(),
              QWidget* parent = nullptr);

  QComboBox* List = nullptr;
  QToolButton* StoreButton = nullptr;
  QToolButton* RemoveButton = nullptr;

  void Store();
  void Remove();
  void Recall(int index);

 private:
  void Refill();

  PresetList Presets_;
  SettingsBlock& Block_;
  std::function<void(SettingsBlock&)> ReadControls_;
  std::function<void(const SettingsBlock&)> FillControls_;
};

}  // namespace kr::ui
