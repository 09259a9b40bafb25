/*
 * Builds every window of the program in one fixed order and returns their pointers in a
 * TProgramWindows record. The splash is made, shown and painted first. Then the application is
 * initialised and titled, and the main window is created, so each later window can be given the
 * main window's chain, runs, dialogs, timers and displays. Once all exist, the player's level bars
 * are hung on the main window's last connector, and the record is handed to the main window and
 * the player.
 */
#include "app/program_windows.h"

#include <string>

#include "app/windows/analyzer_setup_form.h"
#include "app/windows/batch_form.h"
#include "app/windows/convert_form.h"
#include "app/windows/device_dialog.h"
#include "app/windows/encode_form.h"
#include "app/windows/eq_notice_form.h"
#include "app/windows/help_form.h"
#include "app/windows/main_form.h"
#include "app/windows/mix_form.h"
#include "app/windows/normalize_form.h"
#include "app/windows/player_form.h"
#include "app/windows/preset_form.h"
#include "app/windows/skins_form.h"
#include "app/windows/splash_form.h"
#include "app/windows/wizard_form.h"
#include "displays/level.h"
#include "engine/connector.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/application.h"

TProgramWindows CreateProgramWindows(TApplication* App) {
  TProgramWindows W;
  W.FrmQmk = new TFrmQmk(App);
  W.FrmQmk->AfterConstruction();
  W.FrmQmk->Show();
  W.FrmQmk->Repaint();
  // Lets the splash paint before the construction below starts.
  App->ProcessMessages();

  App->Initialize();
  App->SetTitle("Sonobrite");
  // Made before the others, which are built from its members below.
  W.Form1 = App->CreateForm<TForm1>();
  TForm1* Main = W.Form1;
  TPresetLinks Presets;
  // Preset loading and saving go through the main window's own methods.
  Presets.LoadFaders = [Main](const std::string& Name) { Main->LoadPresetFaders(Name); };
  Presets.SaveFaders = [Main](const std::string& Name) { Main->SavePresetFaders(Name); };
  Presets.PresetLabel = Main->LEDLAB;
  W.FrmLoad = App->CreateForm<TFrmLoad>(Presets);
  TAnalyzerDisplays Analyzer;
  Analyzer.MainWindow = Main;
  Analyzer.SliderPanel = Main->pan_eq;
  Analyzer.Spectrum = Main->spec;
  Analyzer.SmallSpectrum = Main->q_spec;
  Analyzer.ChannelBars = {Main->MMLevelInL, Main->MMLevelInR, Main->MMLevelOutL, Main->MMLevelOutR};
  Analyzer.OtherBars = {Main->MMLevel5, Main->MMLevel6, Main->MMLevel3, Main->MMLevel4};
  Analyzer.Scales = {Main->ScaleL, Main->MMLevelScale1};
  W.AnaSetup = App->CreateForm<TAnaSetup>(Analyzer);
  TPlayerLinks Player;
  // The player shares the main chain and the main window's refresh and recording runs by pointer,
  // not through copies of its own.
  Player.Chain = &Main->Chain();
  Player.Refresh = &Main->RefreshRun();
  Player.Recording = &Main->RecordingRun();
  Player.OpenDialog = Main->MMWaveOpenDialog1;
  Player.SaveDialog = Main->MMWaveSaveDialog1;
  Player.TimerDetect = Main->TimerDetect;
  Player.TimScan = Main->TimScan;
  Player.Timer_Gauge = Main->Timer_Gauge;
  Player.ClearPeaks = [Main] { Main->ClearSpectrumPeaks(); };
  Player.SwitchEqualizer = [Main] { Main->MMLEDLABEL1Click(); };
  W.FrmWavFile = App->CreateForm<TFrmWavFile>(Player);
  W.fDrvIn = App->CreateForm<TfDrvIn>(*W.Form1->MMWaveIn1, *W.Form1->MMWaveSaveDialog1);
  W.fDrvOut = App->CreateForm<TfDrvOut>(*W.Form1->MMWaveOut1);
  W.fNormalize = App->CreateForm<TfNormalize>();
  W.fConvert = App->CreateForm<TfConvert>();
  W.fEncode = App->CreateForm<TfEncode>();
  W.Form2 = App->CreateForm<TForm2>(*Main, Main->Chain(), W.fDrvIn, W.fDrvOut, [Main] { Main->FullDuplex1Click(); });
  W.fMix = App->CreateForm<TfMix>(Main->Chain());
  W.fHelp = App->CreateForm<TfHelp>();
  W.MainForm = App->CreateForm<TMainForm>(Main->Chain(), Main->RefreshRun(), *Main->MMWaveOpenDialog1,
                                          [Main] { return Main->chb_comp->GetChecked(); });
  W.fSkins = App->CreateForm<TfSkins>(TSkinLinks{Main->SkinData1, Main->spec});
  W.fEq = App->CreateForm<TfEq>();

  // The player's bars show what the main window's last connector passes.
  W.Form1->MMConnector3->SetLevel(1, W.FrmWavFile->MMLevel5);
  W.Form1->MMConnector3->SetLevel(2, W.FrmWavFile->MMLevel6);
  // Given last, when every pointer in W is set.
  W.Form1->SetProgramWindows(W);
  W.FrmWavFile->SetProgramWindows(W);
  return W;
}
