#include "plugin/presets_dialog.h"

#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "plugin/preset_file.h"

namespace {

TButton* MakeButton(TPresetsDialog* Dialog, const char* Name, const char* Caption, int Left, int Top, int Width) {
  auto* b = new TButton(Dialog);
  b->SetName(Name);
  b->SetParent(Dialog);
  b->SetCaption(Caption);
  b->SetBounds(Left, Top, Width, 23);
  return b;
}

}  // namespace

TPresetsDialog::TPresetsDialog(TComponent* AOwner, PresetStore& Store) : TForm(AOwner), store_(Store) {
  SetName("PresetsDialog");
  SetBorderStyle(TBorderStyle::bsToolWindow);
  SetCaption("Lustrane Presets");
  // The dialog's layout in pixels of its 8-point font (1.5 × 1.625 per dialog unit).
  SetBounds(0, 0, 270, 210);

  PresetList = new TListBox(this);
  PresetList->SetName("PresetList");
  PresetList->SetParent(this);
  PresetList->SetBounds(5, 5, 260, 141);
  PresetList->OnClick = [this](TObject*) { store_.SetSelection(PresetList->GetItemIndex()); };

  PresetName = new TEdit(this);
  PresetName->SetName("PresetName");
  PresetName->SetParent(this);
  PresetName->SetBounds(5, 154, 260, 20);
  PresetName->SetMaxLength(static_cast<int>(PresetStore::kEditLength));

  LoadButton = MakeButton(this, "LoadButton", "Load", 5, 182, 56);
  SaveButton = MakeButton(this, "SaveButton", "Save", 72, 182, 56);
  OkButton = MakeButton(this, "OkButton", "OK", 137, 182, 57);
  OkButton->SetDefault(true);
  OkButton->SetCancel(true);
  DeleteButton = MakeButton(this, "DeleteButton", "Delete", 203, 180, 56);

  LoadButton->OnClick = [this](TObject*) { store_.LoadPreset(); };
  SaveButton->OnClick = [this](TObject*) {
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
  store_.SetSelection(-1);
}
