/*
 * Builds the spectrum analyzer setup window as a small tool window kept above other windows, and
 * creates each control the header exposes. Two local helpers do most of the placing. One pairs a
 * caption with an LED spin box and sets the box's range and starting value. The other pairs a
 * caption with a colour button inside the colour group. Nothing here reads or applies the values:
 * the controls only start at their design values.
 */
#include "app/analyzer_setup_form.h"

#include "app/form_building.h"

#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/wheel_switch.h"

TAnaSetup::TAnaSetup(TComponent* AOwner) : TForm(AOwner) {
  SetName("AnaSetup");
  SetCaption("Spectrum Analyzer Setup ...");
  SetBorderStyle(TBorderStyle::bsToolWindow);
  SetFormStyle(TFormStyle::fsStayOnTop);
  SetBounds(0, 0, 430, 300);

  // Each caption sits 20 pixels above its spin box at the same left edge and takes the spin's name
  // with "Lbl" in front, as in "LblMMLEDSpinDecay".
  auto spin = [this](const char* Name, const char* Text, int Left, int Top, int Min, int Max, int Value) {
    auto* Caption = Place<TLabel>(this, this, std::string("Lbl") + Name, Left, Top, 130, 18);
    Caption->SetCaption(Text);
    auto* S = Place<TMMLEDSpin>(this, this, Name, Left, Top + 20, 70, 30);
    S->SetMinValue(Min);
    S->SetMaxValue(Max);
    S->SetValue(Value);
    return S;
  };
  MMLEDSpinDecay = spin("MMLEDSpinDecay", "Decay (speed)", 10, 10, 0, 16, 6);
  // The level scaler runs from -99 to -9 and starts at -52, while the other spins have ranges that
  // begin at 0 or 1.
  MMLEDSpin2 = spin("MMLEDSpin2", "Level Scaler (db)", 150, 10, -99, -9, -52);
  ckbSpot = spin("ckbSpot", "Vertical Spacing", 290, 10, 0, 4, 1);
  ckbPeak = spin("ckbPeak", "Number of Peaks", 10, 70, 0, 16, 1);
  spn_ol = spin("spn_ol", "OL Led Clipping", 150, 70, 0, 50, 2);
  // The doubled ampersand shows as one "&" in the caption instead of marking an accelerator key.
  sp_10ms = spin("sp_10ms", "Level && RMS OL Point", 290, 70, 1, 99, 79);

  auto* modeCaption = Place<TLabel>(this, this, "LblMMSwitch1", 10, 130, 100, 18);
  modeCaption->SetCaption("Display Mode");
  MMSwitch1 = Place<TMMSwitch>(this, this, "MMSwitch1", 10, 150, 60, 60);
  MMSwitch1->SetPosition(3);
  LedLab1 = Place<TMMLEDLabel>(this, this, "LedLab1", 80, 160, 90, 30);
  LedLab1->SetCaption("BARS");

  DrowFreqScale = Place<TCheckBox>(this, this, "DrowFreqScale", 190, 130, 220, 22);
  DrowFreqScale->SetCaption("Display Frequency Scale");
  DrowFreqScale->SetChecked(true);
  WrawAmpScal = Place<TCheckBox>(this, this, "WrawAmpScal", 190, 156, 220, 22);
  WrawAmpScal->SetCaption("Display Amplitude Scale");
  WrawAmpScal->SetChecked(true);
  ckbInfo = Place<TCheckBox>(this, this, "ckbInfo", 190, 182, 220, 22);
  ckbInfo->SetCaption("Show Peak Info");
  ckbInfo->SetChecked(true);

  auto* colours = Place<TGroupBox>(this, this, "GroupColors", 10, 214, 410, 76);
  colours->SetCaption("Color Managment");
  // Labels and buttons go inside the group box, so their coordinates count from its corner:
  // captions at 20, buttons at 40, columns 130 pixels apart.
  auto colour = [this, colours](const char* Name, const char* Text, int Left, TColor Value) {
    auto* Caption = Place<TLabel>(this, colours, std::string("Lbl") + Name, Left, 20, 120, 18);
    Caption->SetCaption(Text);
    auto* B = Place<TMMColorButton>(this, colours, Name, Left, 40, 110, 26);
    B->SetCaption("&Other...");
    B->SetColor(Value);
    return B;
  };
  cb_Top = colour("cb_Top", "Bar Color Top", 10, clMoneyGreen);
  cb_middle = colour("cb_middle", "Bar Color Mid", 140, clCream);
  cb_low = colour("cb_low", "Bar Color Low", 270, clRed);
}
