/*
 * Lets the user store, remove and recall named settings through a combo box and two buttons. The
 * buttons lead to Store and Remove, a choice in the list to Recall, and the PresetList does the
 * work on the shared settings block. After a store or remove, successful or not, Refill rebuilds
 * the box so that its indexes match the PresetList again.
 */
#include "ui/preset_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

#include "base/errors.h"
#include "platform/prompts.h"

namespace kr::ui {

// The block is held by reference, so it must outlive the panel.
PresetPanel::PresetPanel(SettingsBlock& block, std::function<void(SettingsBlock&)> readControls,
                         std::function<void(const SettingsBlock&)> fillControls, PresetStore store, QWidget* parent)
    : QWidget(parent),
      Presets_(std::move(store)),
      Block_(block),
      ReadControls_(std::move(readControls)),
      FillControls_(std::move(fillControls)) {
  List = new QComboBox(this);
  List->setObjectName("PresetList");
  List->setEditable(false);
  List->setAccessibleName("Preset Settings");
  StoreButton = new QToolButton(this);
  StoreButton->setObjectName("StorePreset");
  StoreButton->setText("+");
  StoreButton->setToolTip("Store Current Settings");
  StoreButton->setAccessibleName("Store Current Settings");
  RemoveButton = new QToolButton(this);
  RemoveButton->setObjectName("RemovePreset");
  RemoveButton->setText("-");
  RemoveButton->setToolTip("Remove Current Settings from list.");
  RemoveButton->setAccessibleName("Remove Current Settings from list.");
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(List, 1);
  l->addWidget(StoreButton);
  l->addWidget(RemoveButton);
  connect(StoreButton, &QToolButton::clicked, this, &PresetPanel::Store);
  connect(RemoveButton, &QToolButton::clicked, this, &PresetPanel::Remove);
  // activated fires only on a user's choice, so filling the list from code never recalls a preset.
  connect(List, &QComboBox::activated, this, &PresetPanel::Recall);
  Refill();
}

void PresetPanel::Refill() {
  const QSignalBlocker quiet(List);
  List->clear();
  for (const std::string& name : Presets_.Names()) List->addItem(QString::fromStdString(name));
  // Adding to an empty box selects its first item by itself, so the real selection is set last.
  List->setCurrentIndex(Presets_.Selected());
}

void PresetPanel::Store() {
  bool stored = false;
  try {
    stored = Presets_.StoreCurrent(GetPrompts(), Block_, ReadControls_);
  } catch (const Error& e) {
    GetPrompts().Message(e.what(), MessageKind::Error, Buttons::Ok, Answer::Ok);
  }
  Refill();
  if (stored) QApplication::beep();
}

void PresetPanel::Remove() {
  bool removed = false;
  try {
    removed = Presets_.RemoveSelected(GetPrompts());
  } catch (const Error& e) {
    GetPrompts().Message(e.what(), MessageKind::Error, Buttons::Ok, Answer::Ok);
    removed = true;  // the list entry is gone already
  }
  Refill();
  if (removed) QApplication::beep();
}

void PresetPanel::Recall(int index) {
  // The selection must be set first, since RecallSelected takes no index. The controls are
  // refilled only when the recall succeeds.
  Presets_.Select(index);
  if (Presets_.RecallSelected(Block_) && FillControls_) FillControls_(Block_);
}

}  // namespace kr::ui
