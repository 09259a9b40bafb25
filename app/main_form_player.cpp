// The main window's part of the player: "Load Mp3,wav", the end of a refresh and its
// gauge. The player window holds the rest (app/player_form.cpp).
#include <algorithm>

#include "app/main_form.h"
#include "app/player_form.h"
#include "app/stored_settings.h"
#include "engine/trigger.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "platform/forms/application.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/timer.h"
#include "platform/forms/wave_dialogs.h"

void TForm1::BindPlayerHandlers() {
  Trigger->OnStop = [this](TObject*) { TriggerStop(); };
  Trigger->OnClose = [this](TObject*) { TriggerClose(); };
  // On the thread where the run failed: only the player's flag is set there.
  Trigger->OnError = [this](TObject*) {
    if (windows_.FrmWavFile) windows_.FrmWavFile->RefreshFailed();
  };
  Timer_Gauge->OnTimer = [this](TObject*) { Timer_GaugeTimer(); };
  SetKeyPreview(true);
  OnKeyPress = [this](TObject*, char& Key) { FormKeyPress(Key); };
}

void TForm1::btn_ejectClick() {
  TFrmWavFile* Player = windows_.FrmWavFile;
  if (!Player) return;
  // A refresh reads the file source, a recording feeds the chain: the file and the chain
  // stay as they are until they end.
  if (!Player->RefreshRunning() && !Player->Recording()) {
    try {
      WavFilePlay->SetFileName(ReadMainString(storekey::WaveFile, WavFilePlay->GetFileName()));
    } catch (const std::exception& E) {
      Application->ShowException(E.what());
    }
    if (!WavFilePlay->IsEmpty()) {
      Player->FileLoaded();
      MMWaveOpenDialog1->SetFileName(WavFilePlay->GetFileName());
    }
  }
  Player->Show();
}

void TForm1::FormKeyPress(char& Key) {
  if (Key == 'W' || Key == 'w') btn_ejectClick();
}

void TForm1::TriggerStop() {
  // Completes the sinks (the MP3 target's header and Info frame, the WAV target's sizes).
  // Inside a close already under way this returns at once; that close completes them and
  // then fires TriggerClose.
  Trigger->CloseTrigger();
}

void TForm1::TriggerClose() {
  if (windows_.FrmWavFile) windows_.FrmWavFile->RefreshEnded();
}

void TForm1::Timer_GaugeTimer() {
  if (!windows_.FrmWavFile) return;
  const std::int64_t Length = WavFilePlay->GetLength();
  const std::int64_t Percent = Length > 0 ? WavFilePlay->GetPosition() * 100 / Length : 0;
  windows_.FrmWavFile->ProgressBar1->SetPosition(static_cast<int>(std::clamp<std::int64_t>(Percent, 0, 100)));
}

void TForm1::CloseDrivers() {
  if (windows_.FrmWavFile) {
    windows_.FrmWavFile->StopRefresh();
    windows_.FrmWavFile->StopRecording();
  }
  Trigger->CloseTrigger();
  MMWaveIn1->CloseDevice();
  MMWaveOut1->CloseDevice();
}
