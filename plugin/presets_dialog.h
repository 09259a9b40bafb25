#pragma once
// The presets dialog "Lustrane Presets": the store's list, a name box and the buttons
// Load, Save, OK and Delete. A tool window owned by the plug-in window; OK and Escape close
// it and free it. Window thread.

#include <string>

#include "platform/forms/form.h"

class PresetStore;
class TButton;
class TEdit;
class TListBox;

class TPresetsDialog : public TForm {
 public:
  // Store outlives the dialog.
  TPresetsDialog(TComponent* AOwner, PresetStore& Store);
  std::string ClassName() const override { return "TPresetsDialog"; }

  // Fills the list from the store; nothing is selected afterwards.
  void Refill();

  TListBox* PresetList;
  TEdit* PresetName;
  TButton* LoadButton;
  TButton* SaveButton;
  TButton* OkButton;
  TButton* DeleteButton;

 private:
  PresetStore& store_;
};
