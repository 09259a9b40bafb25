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
    // read afresh.
    const bool Playing = MMWaveOut1->IsStarted() && !WavFilePlay->IsEmpty() && Name == WavFilePlay->GetFileName();
    if (!Playing && !Name.empty()) TakePlayerFile(chain_, Name);
    if (!WavFilePlay->IsEmpty()) {
      chain_.FileLoaded(false);
      MMWaveOpenDialog1->SetFileName(WavFilePlay->GetFileName());
    }
  }
  OpenWindow(windows_.FrmWavFile);
}

void TForm1::FormKeyPress(char& Key) {
  if (Key == 'W' || Key == 'w') btn_ejectClick();
}

void TForm1::Timer_GaugeTimer() { refresh_.ReportProgress(); }

void TForm1::CloseDrivers() { chain_.CloseDrivers(); }
