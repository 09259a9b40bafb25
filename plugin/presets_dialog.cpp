/*
 * Builds the presets dialog over a PresetStore and wires its buttons to the store's Load, Save and
 * Delete. The list rows are the store's slot names in slot order, so a row index serves directly
 * as the store's selection. Every successful change to the file ends in Refill, which keeps rows
 * and slots in step.
 */
#include "plugin/presets_dialog.h"

#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/form_building.h"
#include "plugin/preset_file.h"

TPresetsDialog::TPresetsDialog(TComponent* AOwner, PresetStore& Store) : TForm(AOwner), store_(Store) {
  SetName("PresetsDialog");
  SetBorderStyle(TBorderStyle::bsToolWindow);
  SetCaption("Lustrane Presets");
  // The dialog's layout in pixels of its 8-point font (1.5 × 1.625 per dialog unit).
  SetBounds(0, 0, 270, 210);

  PresetList = Place<TListBox>(this, this, "PresetList", 5, 5, 260, 141);
  PresetList->OnClick = [this](TObject*) { store_.SetSelection(PresetList->GetItemIndex()); };

  PresetName = Place<TEdit>(this, this, "PresetName", 5, 154, 260, 20);
  PresetName->SetMaxLength(static_cast<int>(PresetStore::kEditLength));

  LoadButton = PlaceCaptioned<TButton>(this, this, "LoadButton", "Load", 5, 182, 56, 23);
  SaveButton = PlaceCaptioned<TButton>(this, this, "SaveButton", "Save", 72, 182, 56, 23);
  OkButton = PlaceCaptioned<TButton>(this, this, "OkButton", "OK", 137, 182, 57, 23);
  OkButton->SetDefault(true);
  // As both default and cancel button, OK answers Enter and Escape alike, and its Close frees the
  // dialog through the caFree set in OnClose.
  OkButton->SetCancel(true);
  DeleteButton = PlaceCaptioned<TButton>(this, this, "DeleteButton", "Delete", 203, 180, 56, 23);

  LoadButton->OnClick = [this](TObject*) { store_.LoadPreset(); };
  SaveButton->OnClick = [this](TObject*) {
    // The typed name is cleared only when the store accepted and wrote the preset, so a refused
    // name stays in the box for editing.
    if (!store_.SavePreset(PresetName->GetText())) return;
    PresetName->SetText("");
    Refill();
  };
  DeleteButton->OnClick = [this](TObject*) {
    if (store_.DeletePreset()) Refill();
  };
  OkButton->OnClick = [this](TObject*) { Close(); };
  OnClose = [](TObject*, TCloseAction& Action) { Action = TCloseAction::caFree; };
  Refill();
}

void TPresetsDialog::Refill() {
  PresetList->Items().Clear();
  for (const std::string& name : store_.FillList()) PresetList->Items().Add(name);
  PresetList->SetItemIndex(-1);
  // The list shows no selection, so the store's selection is reset to match and a Load or Delete
  // before the next click is refused.
  store_.SetSelection(-1);
}
