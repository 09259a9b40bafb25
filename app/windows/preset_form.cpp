/*
 * Backs the preset window. It builds the window's fixed controls and loads preset names from a
 * list file into the combo box. The box's text then drives loading, saving or deleting a preset
 * through the links the main window hands over. Choosing a listed name loads its sliders and shows
 * the name in capitals, while save and delete show their failures in an exception box. After a
 * delete the box is refilled from what the list file then holds, and on close the chosen index is
 * stored for the next start.
 */
#include "app/windows/preset_form.h"

#include <algorithm>
#include <cctype>

#include "app/logic/preset_list.h"
#include "app/logic/stored_settings.h"
#include "app/logic/user_data.h"
#include "platform/forms/application.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form_building.h"
#include "platform/forms/led_controls.h"
#include "platform/vcl/exceptions.h"

std::string DeletePresetQuestion(const std::string& Name) { return "Delete the Preset: \"" + Name + "\" !"; }

// Worked cases: " Rock" fails because its first non-blank is at 1, not 0; "Rock " fails because
// its last non-blank is at 3, not 4; an all-blank name fails because find_first_not_of gives npos.
bool PresetNameFits(const std::string& Name) {
  // The preset file drops these blanks around a section name, so " Rock" would read back
  // as "Rock".
  constexpr const char* kBlanks = " \t\r\v\f";
  if (Name.empty() || Name.find_first_not_of(kBlanks) != 0 || Name.find_last_not_of(kBlanks) != Name.size() - 1)
    return false;
  // ']' closes a section name, '=' parts a key from its value and a line break ends a list line,
  // so each would read back as another name.
  return Name.find_first_of("]=\r\n") == std::string::npos;
}

// A borderless window that stays on top, centred, 320 by 110; every button and the box are bound
// to the handlers below.
TFrmLoad::TFrmLoad(TComponent* AOwner, const TPresetLinks& Links) : TForm(AOwner), links_(Links) {
  SetUpCentredWindow(*this, "FrmLoad", "Save/Load Equalizer Presets",
                     TBorderStyle::bsNone, TFormStyle::fsStayOnTop, 320, 110);
  Label1 = PlaceCaptioned<TLabel>(this, this, "Label1", "Load Equalizer Preset", 10, 10, 300, 18);
  ComboBox1 = Place<TComboBox>(this, this, "ComboBox1", 10, 34, 236, 26);
  ComboBox1->SetText("Eq Setup Flat");
  ComboBox1->OnChange = [this](TObject*) { ComboBox1Change(); };
  btnSave = Place<TSpeedButton>(this, this, "btnSave", 252, 34, 26, 26);
  btnSave->SetGlyph(TSpeedGlyph::sgSave);
  btnSave->SetHint("Save Preset");
  btnSave->OnClick = [this](TObject*) { btnSaveClick(); };
  btnDelComb = Place<TSpeedButton>(this, this, "btnDelComb", 284, 34, 26, 26);
  btnDelComb->SetGlyph(TSpeedGlyph::sgDelete);
  btnDelComb->SetHint("Delete Preset");
  btnDelComb->OnClick = [this](TObject*) { btnDelCombClick(); };
  BntClose = PlaceButton(this, this, "BntClose", "&Close", 230, 72, 80, 28, &TFrmLoad::BntCloseClick);
  OnClose = [this](TObject*, TCloseAction& Action) { FormClose(Action); };
}

// The size check comes first, so a too-large file raises before the box's items are touched.
void TFrmLoad::LoadPresetList(const std::string& FileName) {
  if (UserFileTooLarge(FileName)) throw EFOpenError(UserFileTooLargeText(FileName));
  ComboBox1->Items().LoadFromFile(FileName);
}

// An empty text does nothing; a name missing from the list loads no sliders but still reaches the
// label.
void TFrmLoad::ComboBox1Change() {
  const std::string Name = ComboBox1->GetText();
  if (Name.empty()) return;
  if (ComboBox1->Items().IndexOf(Name) >= 0) {
    try {
      links_.LoadFaders(Name);
    } catch (const std::exception&) {
      // A preset that can't be read leaves the sliders as they are.
    }
  }
  std::string Upper = Name;
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  std::transform(Upper.begin(), Upper.end(), Upper.begin(), [](unsigned char c) { return std::toupper(c); });
  links_.PresetLabel->SetCaption(Upper);
}

void TFrmLoad::btnSaveClick() {
  try {
    links_.SaveFaders(ComboBox1->GetText());
  } catch (const Exception& E) {
    Application->ShowException(E.Message());
  }
}

void TFrmLoad::btnDelCombClick() {
  TStringItems& Names = ComboBox1->Items();
  const int Index = Names.IndexOf(ComboBox1->GetText());
  // The stored item's own spelling, not the typed text, goes to the question and to
  // RemovePresetName.
  if (Index < 0) return;
  if (MessageDlg(DeletePresetQuestion(Names.Strings(Index)), TMsgDlgType::mtInformation, mbYes | mbNo) != mrYes)
    return;
  try {
    ShowPresetNames(RemovePresetName(PresetListPath(), Names.Strings(Index)));
  } catch (const Exception& E) {
    Application->ShowException(E.Message());
  }
}

void TFrmLoad::ShowPresetNames(const std::vector<std::string>& Names) {
  // The text is read before the items are replaced and set again after, so the typed name survives
  // the refill.
  const std::string Typed = ComboBox1->GetText();
  ComboBox1->Items().Assign(Names);
  ComboBox1->SetText(Typed);
}

void TFrmLoad::BntCloseClick() { Close(); }

// With no item chosen the stored index is the box's -1.
void TFrmLoad::FormClose(TCloseAction&) { WriteMainInteger(storekey::Presets, ComboBox1->GetItemIndex()); }
