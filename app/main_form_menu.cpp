// The main menu: ten menus and their commands. Commands whose windows are not part of the
// program yet stay in the menu without an action.
#include <initializer_list>
#include <utility>

#include "app/analyzer_setup_form.h"
#include "app/batch_form.h"
#include "app/main_form.h"
#include "app/mix_form.h"
#include "app/skins_form.h"
#include "app/splash_form.h"
#include "app/wizard_form.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/forms/menus.h"

namespace {

// One command: its item name, caption and click action; an empty Action leaves the item with no
// OnClick.
struct TCommand {
  const char* Name;
  const char* Caption;
  std::function<void()> Action;
};

}  // namespace

void TForm1::CreateMenu() {
  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  // Adds a top-level menu and its commands in order and returns it, so a caller can reach an item
  // by its index.
  auto menu = [this](const char* Name, const char* Caption, std::initializer_list<TCommand> Commands) {
    auto* Menu = new TMenuItem(this);
    Menu->SetName(Name);
    Menu->SetCaption(Caption);
    MainMenu1->Items()->Add(Menu);
    for (const TCommand& C : Commands) {
      auto* Item = new TMenuItem(this);
      Item->SetName(C.Name);
      Item->SetCaption(C.Caption);
      if (C.Action) Item->OnClick = [Action = C.Action](TObject*) { Action(); };
      Menu->Add(Item);
    }
    return Menu;
  };
  // The window member is read at click time, so a click while that window is null does nothing.
  auto show = [this](auto Member) {
    return [this, Member] {
      if (TForm* Window = windows_.*Member) Window->Show();
    };
  };

  // Each menu call builds one top-level menu, and the order of the calls is the menu bar's order.
  menu("Data1", "&Data",
       {{"Einstellungen1", "&Load Project File", [this] { Einstellungen1Click(); }},
        {"N1", "&Save Project File", [this] { N1Click(); }},
        {"Saveasdefault1", "Save as default", [this] { Saveasdefault1Click(); }},
        {"Exit1", "&Exit", [this] { Exit1Click(); }}});
  menu("FactorySetups1", "F&actory Setups",
       {{"Voise1", "Speech level", [this] { Voise1Click(); }},
        {"Noisereduction1", "Noise field", [this] { Noisereduction1Click(); }},
        {"Subwoofersetup1", "Subwoofer", [this] { Subwoofersetup1Click(); }},
        {"Default1", "Default", [this] { Default1Click(); }}});
  // The last two commands pass {} and get no action, as do the others below that pass {}.
  menu("EqualizerMode1", "&Equalizer Mode",
       {{"OnlyInput1", "&Input view only", [this] { OnlyInput1Click(); }},
        {"FullDuplex1", "&Real Time Mode", [this] { FullDuplex1Click(); }},
        {"WavMp3Player1", "Wav && Mp3 Player", {}},
        {"CopyfromCD1", "Digital copy from CD", {}}});
  menu("DisplayMode1", "Dis&play Mode",
       {{"Dots", "Dots", [this] { DotsClick(); }},
        {"VerticalLines1", "Vertical Lines", [this] { VerticalLines1Click(); }},
        {"Bars1", "Bars", [this] { Bars1Click(); }},
        {"Peaks1", "Peaks", [this] { Peaks1Click(); }}});
  menu("Settings1", "&Settings",
       {{"AnalyzerSetup1", "Analyzer Setup", show(&TProgramWindows::AnaSetup)},
        {"LoadSkins1", "Load Skins", show(&TProgramWindows::fSkins)}});
  TMenuItem* Soundcard =
      menu("Soundcard1", "S&oundcard",
           {{"Setup1", "&Audio Win95/98/NT", {}},
            {"Input1", "Input Device", [this] { Input1Click(); }},
            {"OutputDevice1", "Output Device", [this] { OutputDevice1Click(); }},
            {"S32", "Setup for Real Time", show(&TProgramWindows::Form2)},
            {"Setup2", "Setup Stereo Mix device for vista, Win 7, 8, 10", {}}});
  // Index 3 counts from Setup1, so this hides "Setup for Real Time" while it stays wired to Form2.
  Soundcard->Items(3)->SetVisible(false);
  menu("WavMp31", "&Wav && Mp3",
       {{"WavMp3PlayerRefresher1", "&Wav && Mp3 Player/Refresher", {}},
        {"ConvertMp3toWave1", "&Convert Mp3 to Wave", {}},
        {"ConvertWavetoMp31", "Convert Wave to &Mp3", {}},
        {"NormalizeWaveFile1", "&Normalize Wave File", {}}});
  menu("BatchRestoration1", "B&atch Restoration",
       {{"BatchRestoration2", "Batch Restoration", [this] { BatchRestoration2Click(); }}});
  // The play list is a top-level item with its own click, not a menu of commands, so it is built
  // by hand.
  auto* MixList = new TMenuItem(this);
  MixList->SetName("MixList");
  MixList->SetCaption("Mixer Play List");
  MixList->OnClick = [this](TObject*) { MixListClick(); };
  MainMenu1->Items()->Add(MixList);
  TMenuItem* Info = menu("Info1", "&Info",
                         {{"Help1", "Help ", {}},
                          {"QuelmarkHomepage1", "Quelmark &Homepage", {}},
                          {"ContactQuelmark1", "&Contact Quelmark", {}},
                          {"About11", "&About Sonobrite", show(&TProgramWindows::FrmQmk)}});
  // Item 0 is the Help command, which has no click action.
  Info->Items(0)->SetShortCut("F1");
  // The menu is attached only after every item exists.
  SetMenu(MainMenu1);
}

void TForm1::BatchRestoration2Click() {
  // The batch window's chain shares the plug-in: the devices rest while it is open.
  MMWaveIn1->CloseDevice();
  // The output closes too, and the analyzer's bands are zeroed so the display does not keep the
  // last values.
  MMWaveOut1->CloseDevice();
  ClearSpectrumPeaks();
  // When windows_.MainForm is null nothing is shown, but the devices are closed anyway.
  if (windows_.MainForm) windows_.MainForm->Show();
}

void TForm1::MixListClick() {
  // The play list's mix takes the input device's place at the head of the chain.
  MMWaveIn1->CloseDevice();
  // Only the input closes; the output device is left as it is.
  if (windows_.fMix) windows_.fMix->Show();
}
