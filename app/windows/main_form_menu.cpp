// The main menu: ten menus and their commands, and the commands that hand off to other
// programs. Commands whose windows are not part of the program yet stay in the menu without
// an action.
#include <initializer_list>
#include <utility>

#include "app/windows/analyzer_setup_form.h"
#include "app/windows/batch_form.h"
#include "app/windows/convert_form.h"
#include "app/windows/encode_form.h"
#include "app/windows/main_form.h"
#include "app/windows/mix_form.h"
#include "app/windows/normalize_form.h"
#include "app/windows/player_form.h"
#include "app/logic/shell_open.h"
#include "app/windows/skins_form.h"
#include "app/windows/splash_form.h"
#include "app/windows/wizard_form.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/menus.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/timer.h"
#include "platform/win/paths.h"

namespace {

// One menu entry: Name is the component name, Caption its text, with & before the access key and
// && for a literal &.
struct TCommand {
  const char* Name;
  const char* Caption;
  std::function<void()> Action;
};

}  // namespace

void TForm1::CreateMenu() {
  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  auto item = [this](const TCommand& C) {
    auto* Item = new TMenuItem(this);
    Item->SetName(C.Name);
    Item->SetCaption(C.Caption);
    // Action is copied into the handler, so the TCommand need not outlive CreateMenu; an empty
    // Action leaves OnClick unset.
    if (C.Action) Item->OnClick = [Action = C.Action](TObject*) { Action(); };
    return Item;
  };
  // A top-level menu is an item without an action, added to the bar before its commands are added
  // beneath it in list order.
  auto menu = [this, &item](const char* Name, const char* Caption, std::initializer_list<TCommand> Commands) {
    TMenuItem* Menu = item({Name, Caption, nullptr});
    MainMenu1->Items()->Add(Menu);
    for (const TCommand& C : Commands) Menu->Add(item(C));
    return Menu;
  };
  // Member points at a window field of TProgramWindows; the field is read at each click, not when
  // the menu is built, so a window set later is found and a null one makes the click do nothing.
  auto show = [this](auto Member) {
    return [this, Member] {
      if (TForm* Window = windows_.*Member) Window->Show();
    };
  };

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
  menu("EqualizerMode1", "&Equalizer Mode",
       {{"OnlyInput1", "&Input view only", [this] { OnlyInput1Click(); }},
        {"FullDuplex1", "&Real Time Mode", [this] { FullDuplex1Click(); }},
        {"WavMp3Player1", "Wav && Mp3 Player", [this] { btn_ejectClick(); }},
        {"CopyfromCD1", "Digital copy from CD", [this] { CopyfromCD1Click(); }}});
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
           {{"Setup1", "&Audio Win95/98/NT", [this] { Setup1Click(); }},
            {"Input1", "Input Device", [this] { Input1Click(); }},
            {"OutputDevice1", "Output Device", [this] { OutputDevice1Click(); }},
            {"S32", "Setup for Real Time", show(&TProgramWindows::Form2)},
            {"Setup2", "Setup Stereo Mix device for vista, Win 7, 8, 10", [this] { Setup2Click(); }}});
  // Item 3 is "Setup for Real Time" (S32), kept in the menu but hidden.
  Soundcard->Items(3)->SetVisible(false);
  menu("WavMp31", "&Wav && Mp3",
       {{"WavMp3PlayerRefresher1", "&Wav && Mp3 Player/Refresher", [this] { btn_ejectClick(); }},
        {"ConvertMp3toWave1", "&Convert Mp3 to Wave", show(&TProgramWindows::fConvert)},
        {"ConvertWavetoMp31", "Convert Wave to &Mp3", show(&TProgramWindows::fEncode)},
        {"NormalizeWaveFile1", "&Normalize Wave File", show(&TProgramWindows::fNormalize)}});
  menu("BatchRestoration1", "B&atch Restoration",
       {{"BatchRestoration2", "Batch Restoration", [this] { BatchRestoration2Click(); }}});
  // The play list sits directly on the bar as a command, with no submenu.
  MainMenu1->Items()->Add(item({"MixList", "Mixer Play List", [this] { MixListClick(); }}));
  TMenuItem* Info = menu("Info1", "&Info",
                         {{"Help1", "Help ", [this] { Help1Click(); }},
                          {"QuelmarkHomepage1", "Quelmark &Homepage", [this] { QuelmarkHomepage1Click(); }},
                          {"ContactQuelmark1", "&Contact Quelmark", [this] { ContactQuelmark1Click(); }},
                          {"About11", "&About Sonobrite", show(&TProgramWindows::FrmQmk)}});
  // Item 0 is Help, so F1 opens the help page.
  Info->Items(0)->SetShortCut("F1");
  // The menu is attached only once every item is in place.
  SetMenu(MainMenu1);
}

void TForm1::BatchRestoration2Click() {
  // The batch window's chain shares the plug-in: the devices rest while it is open, and
  // what ran on them ends as its own Stop ends it.
  CloseDrivers();
  ClearSpectrumPeaks();
  // Without a batch window, the click only closes the drivers and clears the spectrum.
  if (windows_.MainForm) windows_.MainForm->Show();
}

void TForm1::MixListClick() {
  // The play list's mix takes the input device's place at the head of the chain: the road
  // the input feeds ends.
  chain_.CloseInputRoad();
  // The input road closes even when the mix window is absent.
  if (windows_.fMix) windows_.fMix->Show();
}

void TForm1::Help1Click() { OpenProgramFile(GetHandle(), kHelpPage); }

void TForm1::Setup2Click() { OpenProgramFile(GetHandle(), kStereoMixGuide); }

// Tries each name of kVolumeControlPrograms in order; once one is found the rest are skipped, so
// the first program found on the search path is the one opened. Finding none shows
// kNoVolumeControlText and opens nothing; otherwise kVolumeControlText shows first, and since
// ShowMessage waits for the user, the program starts only after the box is closed.
void TForm1::Setup1Click() {
  std::string Mixer;
  for (const char* Name : kVolumeControlPrograms)
    if (Mixer.empty()) Mixer = FindProgramOnSearchPath(Name);
  if (Mixer.empty()) {
    ShowMessage(kNoVolumeControlText);
    return;
  }
  ShowMessage(kVolumeControlText);
  OpenWithShell(GetHandle(), Mixer);
}

void TForm1::QuelmarkHomepage1Click() { OpenWithShell(GetHandle(), kHomepageAddress); }

void TForm1::ContactQuelmark1Click() { OpenWithShell(GetHandle(), kContactAddress); }

void TForm1::CopyfromCD1Click() {
  const std::string Ripper = ExistingProgramFile(kRipperProgram);
  // A ripper that isn't there returns at once, before the transport stops, so nothing running is
  // interrupted.
  if (Ripper.empty()) return;
  // The player window's file info is shown after the stop and before the ripper starts.
  StopTransport();
  if (windows_.FrmWavFile) windows_.FrmWavFile->ShowFileInfo();
  // The ripper runs on its own; the equalizer stays stopped until the user starts it again.
  OpenWithShell(GetHandle(), Ripper);
}
