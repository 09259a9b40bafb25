// The main window's part of the player: "Load Mp3,wav" and the refresh's gauge. The player
// window holds the rest (app/windows/player_form.cpp).
#include "app/windows/main_form.h"
#include "app/windows/player_form.h"
#include "app/logic/source_file.h"
#include "app/logic/stored_settings.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "platform/forms/timer.h"
#include "platform/forms/wave_dialogs.h"

void TForm1::BindPlayerHandlers() {
  Timer_Gauge->OnTimer = [this](TObject*) { Timer_GaugeTimer(); };
  SetKeyPreview(true);
  OnKeyPress = [this](TObject*, char& Key) { FormKeyPress(Key); };
}

void TForm1::btn_ejectClick() {
  if (!windows_.FrmWavFile) return;
  // A refresh reads the file source, a recording feeds the chain: the file and the chain
  // stay as they are until they end.
  if (!refresh_.Running() && !recording_.Recording()) {
    const std::string Name = ReadMainString(storekey::WaveFile, WavFilePlay->GetFileName());
    // The file the output plays on as it is; any other name, or the same one at rest, is
    // read afresh. Taking it leaves the devices as they are: a road that reads the file
    // source closes its drivers first, real time runs on.
    const bool Playing = MMWaveOut1->IsStarted() && !WavFilePlay->IsEmpty() && Name == WavFilePlay->GetFileName();
    if (!Playing && !Name.empty()) TakePlayerFile(chain_, Name);
    if (!WavFilePlay->IsEmpty()) MMWaveOpenDialog1->SetFileName(WavFilePlay->GetFileName());
    // The player shows the file taken, or none after a refusal.
    chain_.FileLoaded(false);
  }
  OpenWindow(windows_.FrmWavFile);
}

void TForm1::FormKeyPress(char& Key) {
  if (Key == 'W' || Key == 'w') btn_ejectClick();
}

void TForm1::Timer_GaugeTimer() { refresh_.ReportProgress(); }

void TForm1::CloseDrivers() { chain_.CloseDrivers(); }
