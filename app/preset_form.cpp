/*
 * Builds a borderless, stay-on-top picker whose combo box holds preset names from LoadPresetList.
 * A chosen or typed name loads that preset's sliders on the main window when the list holds it,
 * and shows in capitals on the main window's preset label either way.
 */
#include "app/preset_form.h"

#include "app/form_building.h"

#include <algorithm>
#include <cctype>

#include "app/main_form.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/led_controls.h"

TFrmLoad::TFrmLoad(TComponent* AOwner, TForm1& Main) : TForm(AOwner), main_(Main) {
  SetName("FrmLoad");
  SetCaption("Save/Load Equalizer Presets");
  SetBorderStyle(TBorderStyle::bsNone);
  SetFormStyle(TFormStyle::fsStayOnTop);
  SetPosition(TPosition::poScreenCenter);
  SetBounds(0, 0, 320, 110);
  Label1 = Place<TLabel>(this, this, "Label1", 10, 10, 300, 18);
  Label1->SetCaption("Load Equalizer Preset");
  ComboBox1 = Place<TComboBox>(this, this, "ComboBox1", 10, 34, 300, 26);
  ComboBox1->SetText("Eq Setup Flat");
  // Bound after the initial text is set, so building the window loads no preset.
  ComboBox1->OnChange = [this](TObject*) { ComboBox1Change(); };
}

void TFrmLoad::LoadPresetList(const std::string& FileName) { ComboBox1->Items().LoadFromFile(FileName); }

void TFrmLoad::ComboBox1Change() {
  const std::string Name = ComboBox1->GetText();
  if (Name.empty()) return;
  // Only a name the list holds loads; any other name still reaches the label below.
  if (ComboBox1->Items().IndexOf(Name) >= 0) {
    try {
      main_.LoadPresetFaders(Name);
    } catch (const std::exception&) {
      // A preset that can't be read leaves the sliders as they are.
    }
  }
  std::string Upper = Name;
  std::transform(Upper.begin(), Upper.end(), Upper.begin(), [](unsigned char c) { return std::toupper(c); });
  main_.LEDLAB->SetCaption(Upper);
}
