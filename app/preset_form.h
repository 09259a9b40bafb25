#pragma once
// TFrmLoad, "Save/Load Equalizer Presets": the list of named equalizer presets.

#include <string>

#include "platform/forms/form.h"

class TComboBox;
class TLabel;
class TForm1;

class TFrmLoad : public TForm {
 public:
  TFrmLoad(TComponent* AOwner, TForm1& Main);
  std::string ClassName() const override { return "TFrmLoad"; }

  TLabel* Label1;
  TComboBox* ComboBox1;

  // The names of FileName, one a line; raises EFOpenError when it can't be read.
  void LoadPresetList(const std::string& FileName);
  // A name of the list loads that preset's sliders; any name shows in capitals on the
  // main window's preset label.
  void ComboBox1Change();

 private:
  TForm1& main_;
};
