// The player window: playing, looping and recording through the program's chain, and
// refreshing a file into a new one through the equalizer and the plug-in. The window's
// controls as designed and its file information are in player_form_design.cpp.
#include "app/windows/player_form.h"

#include <algorithm>
#include <filesystem>

#include "app/windows/channel_level.h"
#include "app/logic/audio_chain.h"
#include "app/windows/help_form.h"
#include "app/logic/source_file.h"
#include "app/logic/stored_settings.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/text_format.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/mp3_encoder_lame.h"
#include "media/wave_file.h"
#include "media/wave_recorder.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/number_edit.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/timer.h"
#include "platform/forms/wave_dialogs.h"
#include "platform/forms/wheel_switch.h"

TFrmWavFile::TFrmWavFile(TComponent* AOwner, const TPlayerLinks& Links)
    : TForm(AOwner), links_(Links), chain_(*Links.Chain) {
  SetName("FrmWavFile");
  SetCaption("Mp3 Player and refresher - Wave Recorder and Player ");
  SetBounds(ReadMainInteger(storekey::PlayerLeft, 0), ReadMainInteger(storekey::PlayerTop, 0), 640, 400);
  CreateControls();
  BindHandlers();
  BindRuns();
}

namespace {

constexpr const char* kSelectFileText = "Please, select a Wave or MP3 file!";
constexpr const char* kSelectRefreshFileText = "Please, select a Wave or a MP3 File!!!";
constexpr const char* kEqualizedFileText =
    "Warning!!! We found a _EQ in the file, so this is a recorded file with Equalizer Settings !!!\n\n"
    "We turned OFF the EQ, otherwise you will have double effect. And that sounds not nice.";
// The automatic correction scans four times a second while a refresh renders.
constexpr unsigned kRefreshScanInterval = 250;
constexpr const char* kOpenFilter =
    "All Audio Files (*.wav;*.mp?;*.atx)|*.wav;*.mp2;*.mp3;*.atx|Wave Files (*.wav)|*.wav|MPEG Audio Files "
    "(*.mp?)|*.mp2;*.mp3;|Antex MPEG Files (*.atx)|*.atx|CDA(*.cda)|*.cda";

void Inform(const std::string& Text) { MessageDlg(Text, TMsgDlgType::mtInformation, mbOK); }

int SliderValue(std::int64_t Ms) { return static_cast<int>(std::clamp<std::int64_t>(Ms, 0, INT32_MAX)); }

}  // namespace

void TFrmWavFile::BindHandlers() {
  btn_eject->OnClick = [this](TObject*) { btn_ejectClick(); };
  btn_play->OnClick = [this](TObject*) { btn_playClick(); };
  btn_pause->OnClick = [this](TObject*) { btn_pauseClick(); };
  btn_stop->OnClick = [this](TObject*) { btn_stopClick(); };
  btn_scip_f->OnClick = [this](TObject*) { btn_scip_fClick(); };
  btn_scip_b->OnClick = [this](TObject*) { btn_scip_bClick(); };
  bntloop1->OnClick = [this](TObject*) { bntloop1Click(); };
  btn_Rec_File->OnClick = [this](TObject*) { btn_Rec_FileClick(); };
  btn_Rec->OnClick = [this](TObject*) { btn_RecClick(); };
  TrackBar->OnChange = [this](TObject*) { TrackBarChange(); };
  TrackBar->OnTrack = [this](TObject*) { TrackBarTrack(); };
  TrackBar->OnTrackEnd = [this](TObject*) { TrackBarTrackEnd(); };
  Volume->OnChange = [this](TObject*) { VolumeChange(); };
  Panning->OnChange = [this](TObject*) { PanningChange(); };
  labFade->OnClick = [this](TObject*) { labFadeClick(); };
  edts1->OnChange = [this](TObject*) { edts1Change(); };
  edte1->OnChange = [this](TObject*) { edte1Change(); };
  btn_write->OnClick = [this](TObject*) { btn_writeClick(); };
  btn_wave->OnClick = [this](TObject*) { btn_waveClick(); };
  wavetimer->OnTimer = [this](TObject*) { wavetimerTimer(); };
  Timer1->OnTimer = [this](TObject*) { Timer1Timer(); };
  Button1->OnClick = [this](TObject*) { Button1Click(); };
  SetKeyPreview(true);
  OnKeyPress = [this](TObject*, char& Key) { FormKeyPress(Key); };
  // Closing the window ends a refresh: nothing would be left to show its end.
  OnClose = [this](TObject*, TCloseAction&) { StopRefresh(); };
}

void TFrmWavFile::SetTransportEnabled(bool Value) {
  for (TMMBitmapButton* B : {btn_scip_f, btn_pause, btn_play, btn_stop, btn_scip_b}) B->SetEnabled(Value);
}

void TFrmWavFile::ShowTime(TLabel* Label, std::int64_t Ms) { Label->SetCaption(MillisecondsToTextWithMs(Ms)); }

std::int64_t TFrmWavFile::LoopStart() const { return std::int64_t{edts1->GetValue()} * 1000; }

std::int64_t TFrmWavFile::LoopEnd() const { return std::int64_t{edte1->GetValue()} * 1000; }

bool TFrmWavFile::HasFile(const char* Text) {
  // A file taken afresh in another length or format shows through FileLoaded; one taken
  // afresh alike keeps its position and loop, and its facts (its size, an MP3's frames and
  // rate) show as they are now. A file as it was loaded shows as it did.
  const bool Had = !currentFile_.empty();
  const bool Moved = chain_.WavFilePlay->ChangedSinceLoad();
  if (PlayerFileReady(chain_, currentFile_, Text)) {
    if (Moved) ShowFileFacts();
    return true;
  }
  if (Had) ShowNoFile();
  return false;
}

void TFrmWavFile::ShowNoFile() {
  currentFile_.clear();
  ShowFileInfo();
  Label34->SetCaption(kNoFileText);
  MMLEDPanel9->SetValue(0);
  lab_bit->SetValue(0);
  MMLEDMode2->SetMode(TMMLEDModeKind::lmStereo);
  SetTransportEnabled(false);
  TrackBar->SetPosition(0);
  TrackBar->SetMaxValue(0);
  TrackBar->SetEnabled(false);
  // Set after the slider, whose change shows times of its own.
  lab_time->SetCaption(kNoTimeText);
  lab_remain->SetCaption(kNoTimeText);
  edte1->SetValue(edte1->GetMinValue());
  Label25->SetCaption(kLoopEndText);
  ClearRunReadOuts();
}

void TFrmWavFile::ClearRunReadOuts() {
  ProgressBar1->SetPosition(0);
  // A record file chosen keeps its line.
  if (recordFile_.empty()) lab_recFile->SetCaption(kNoRecordFileText);
}

// --- Loading ------------------------------------------------------------------------------

void TFrmWavFile::FileLoaded() {
  TMMAudioFile* Source = chain_.WavFilePlay;
  if (Source->IsEmpty()) {
    ShowNoFile();
    return;
  }
  currentFile_ = Source->GetFileName();
  ShowFileInfo();
  SetTransportEnabled(true);
  TrackBar->SetMaxValue(SliderValue(Source->GetLength()));
  TrackBar->SetPosition(0);
  TrackBar->SetEnabled(true);
  // The times show the new file even where the slider stood at 0 already.
  TrackBarChange();
  ClearRunReadOuts();
}

void TFrmWavFile::btn_ejectClick() {
  btn_stopClick();
  TMMWaveOpenDialog* Dialog = links_.OpenDialog;
  Dialog->SetFilter(kOpenFilter);
  if (!Dialog->Execute()) return;
  const std::string Name = Dialog->GetFileName();
  Dialog->SetInitialDir(std::filesystem::path(Name).parent_path().string());
  // A file that can't be played leaves the player without a file, and the user is told why.
  if (!TakePlayerFile(chain_, Name)) {
    ShowNoFile();
    return;
  }
  TMMAudioFile* Source = chain_.WavFilePlay;
  WriteMainString(storekey::WaveFile, Name);
  chain_.mp3Encoder->SetFileName("");
  chain_.rec_file->SetFileName("");
  FileLoaded();
  chain_.LinkFileSource();
  Source->SetVolume(Volume->GetPosition());
  if (IsEqualizedName(Name)) {
    Inform(kEqualizedFileText);
    if (chain_.EQStereo->GetEnabled()) links_.SwitchEqualizer();
  }
}

// --- Playing ------------------------------------------------------------------------------

void TFrmWavFile::btn_playClick() {
  if (!HasFile(kSelectFileText) || !chain_.PlugInFree()) return;
  // Every play starts where the slider stands. Closing the road's drivers leaves the file
  // where its format puts it (a WAV back at its start, an MPEG stream where it stopped, or
  // at its end), so the file is positioned once they are closed.
  std::int64_t From = TrackBar->GetPosition();
  chain_.WireFilePlay();
  // A slider at the file's end (a play that reached it, whose stop is still on its way) has
  // nothing left to play: the play starts from the beginning.
  if (From >= chain_.WavFilePlay->GetLength()) From = 0;
  chain_.WavFilePlay->SetPosition(From);
  chain_.WavFilePlay->SetVolume(kFileVolume);
  chain_.DSPPlugin->RestartModule();
  chain_.StartOutput();
  btn_play->SetDown(true);
  wavetimer->SetEnabled(true);
  links_.TimerDetect->SetEnabled(true);
  links_.TimScan->SetEnabled(true);
}

void TFrmWavFile::btn_pauseClick() {
  TMMWaveOut* Out = chain_.MMWaveOut1;
  if (!Out->IsStarted()) return;
  if (!Out->IsPaused()) {
    Out->PauseDevice();
    btn_play->SetDown(false);
    btn_play->SetEnabled(false);
  } else {
    Out->RestartDevice();
    btn_play->SetDown(true);
    btn_play->SetEnabled(true);
  }
}

void TFrmWavFile::btn_scip_fClick() {
  TMMAudioFile* Source = chain_.WavFilePlay;
  Source->SetPosition(Source->GetPosition() + Source->GetLength() / 10);
  TrackBar->SetPosition(SliderValue(Source->GetPosition()));
}

void TFrmWavFile::btn_scip_bClick() {
  TMMAudioFile* Source = chain_.WavFilePlay;
  Source->SetPosition(std::max<std::int64_t>(Source->GetPosition() - Source->GetLength() / 10, 0));
  TrackBar->SetPosition(SliderValue(Source->GetPosition()));
}

void TFrmWavFile::bntloop1Click() {
  if (!HasFile(kSelectFileText) || !chain_.PlugInFree()) return;
  wavetimer->SetEnabled(false);
  chain_.WireFilePlay();
  chain_.WavFilePlay->SetVolume(kFileVolume);
  chain_.MMWaveOut1->SetLooping(true);
  chain_.WavFilePlay->SetEnabled(true);
  chain_.WavFilePlay->SetPosition(LoopStart());
  loopActive_ = true;
  bntloop1->SetDown(true);
  chain_.StartOutput();
  wavetimer->SetEnabled(true);
}

void TFrmWavFile::btn_stopClick() {
  links_.TimScan->SetEnabled(false);
  links_.TimerDetect->SetEnabled(false);
  wavetimer->SetEnabled(false);
  StopRefresh();
  StopRecording();
  // A record file chosen but never recorded into: the player's buttons come back.
  if (!recordFile_.empty()) LeaveRecording();
  chain_.WavFilePlay->SetVolume(0);
  chain_.CloseInputRoad();
  links_.ClearPeaks();
  TrackBar->SetPosition(0);
  chain_.MMWaveOut1->SetLooping(false);
  for (TMMBitmapButton* B : {btn_pause, bntloop1, btn_play}) B->SetDown(false);
  loopActive_ = false;
}

void TFrmWavFile::StopRecording() { links_.Recording->Stop(); }

void TFrmWavFile::RecordingEnded(bool Loaded) {
  currentFile_ = Loaded ? chain_.WavFilePlay->GetFileName() : std::string();
  links_.OpenDialog->SetFileName(currentFile_);
  TrackBar->SetMaxValue(SliderValue(chain_.WavFilePlay->GetLength()));
  TrackBar->SetPosition(0);
  ShowFileInfo();
  // The times showed the recorder's and the file before; now they show the file the
  // source holds, even where the slider stood at 0 already.
  TrackBarChange();
  LeaveRecording();
}

void TFrmWavFile::LeaveRecording() {
  SetTransportEnabled(!currentFile_.empty());
  btn_eject->SetEnabled(true);
  btn_write->SetEnabled(true);
  btn_wave->SetEnabled(true);
  btn_Rec->SetDown(false);
  btn_Rec->SetEnabled(false);
  lab_recFile->SetVisible(false);
  recordFile_.clear();
}

void TFrmWavFile::OutputStopped() {
  // A play that Stop muted runs on unheard: its end tells nothing.
  const bool Heard = btn_play->GetDown() || bntloop1->GetDown();
  for (TMMBitmapButton* B : {btn_play, bntloop1, btn_Rec}) B->SetDown(false);
  // A loop that another road's close ended loops no more (the chain's close ends the
  // output's looping).
  loopActive_ = false;
  // A refresh renders from the file's start on its own; a recording shows its own times.
  if (!RefreshRunning() && !Recording()) {
    chain_.WavFilePlay->SetPosition(0);
    TrackBar->SetPosition(0);
    // A pause that another road's close ended has nothing left to resume: Play plays anew.
    if (recordFile_.empty()) btn_play->SetEnabled(!currentFile_.empty());
  }
  // Told once the window shows the play's end.
  TellPlayChange(*chain_.WavFilePlay, Heard);
}

// --- Position, volume, fade ---------------------------------------------------------------

void TFrmWavFile::TrackBarChange() {
  // While recording the times are the recording's (wavetimerTimer).
  if (Recording()) return;
  const std::int64_t Position = TrackBar->GetPosition();
  ShowTime(lab_time, Position);
  ShowTime(lab_remain, chain_.WavFilePlay->GetLength() - Position);
}

void TFrmWavFile::TrackBarTrack() { tracking_ = true; }

void TFrmWavFile::TrackBarTrackEnd() {
  chain_.WavFilePlay->SetPosition(TrackBar->GetPosition());
  tracking_ = false;
}

void TFrmWavFile::VolumeChange() { chain_.WavFilePlay->SetVolume(Volume->GetPosition()); }

void TFrmWavFile::PanningChange() { chain_.WavFilePlay->SetPanning(Panning->GetValue()); }

void TFrmWavFile::labFadeClick() { chain_.WavFilePlay->FadeOut(numFade->GetValue()); }

// The label keeps saying which end of the loop its field holds, with the time after it.
void TFrmWavFile::edts1Change() {
  if (edts1->GetValue() > 1) Label24->SetCaption(" Start " + MillisecondsToTextWithMs(LoopStart()));
}

void TFrmWavFile::edte1Change() {
  if (edte1->GetValue() > 1) Label25->SetCaption(" End " + MillisecondsToTextWithMs(LoopEnd()));
}

void TFrmWavFile::wavetimerTimer() {
  TMMAudioFile* Source = chain_.WavFilePlay;
  if (!tracking_) TrackBar->SetPosition(SliderValue(Source->GetPosition()));
  if (loopActive_ && Source->GetPosition() > LoopEnd()) {
    TMMWaveOut* Out = chain_.MMWaveOut1;
    Out->PauseDevice();
    Source->SetPosition(LoopStart());
    Out->RestartDevice();
  }
  if (Recording())
    ShowRecordingProgress();
  else if (btn_Rec->GetEnabled())
    ShowTime(lab_time, chain_.WaveRecorder->GetPosition());
}

void TFrmWavFile::Timer1Timer() {
  ++seconds_;
  lab_sec->SetCaption(std::to_string(seconds_));
}

// --- Recording ----------------------------------------------------------------------------

void TFrmWavFile::btn_Rec_FileClick() {
  // A recording that runs ends (and is kept) before the next one's file is chosen.
  StopRecording();
  chain_.CloseInputRoad();
  TMMWaveSaveDialog* Dialog = links_.SaveDialog;
  Dialog->SetFilter("Wave-Files(*.wav)|*.wav");
  Dialog->SetTitle("Save Wave File as");
  // The recorder writes over the file it is given: the user is asked first.
  Dialog->SetOptions(Dialog->GetOptions() | ofOverwritePrompt);
  if (!Dialog->Execute()) return;
  recordFile_ = Dialog->GetFileName();
  btn_Rec->SetEnabled(true);
  lab_recFile->SetCaption(recordFile_);
  lab_recFile->SetVisible(true);
  for (TMMBitmapButton* B : {btn_scip_f, btn_eject, btn_play, btn_pause, btn_scip_b}) B->SetEnabled(false);
  // A refresh rewires the chain the recording feeds.
  btn_write->SetEnabled(false);
  btn_wave->SetEnabled(false);
}

void TFrmWavFile::btn_RecClick() {
  if (!chain_.PlugInFree() || !links_.Recording->Start(recordFile_)) return;
  btn_Rec->SetDown(true);
  btn_stop->SetEnabled(true);
  wavetimer->SetEnabled(true);
  ShowRecordingInfo();
}

// --- Refresh ------------------------------------------------------------------------------

void TFrmWavFile::btn_writeClick() { Refresh(TRefreshKind::rkMp3); }

void TFrmWavFile::btn_waveClick() { Refresh(TRefreshKind::rkWav); }

void TFrmWavFile::Refresh(TRefreshKind Kind) {
  if (!HasFile(kSelectRefreshFileText) || !chain_.PlugInFree()) return;
  links_.TimScan->SetInterval(kRefreshScanInterval);
  links_.Refresh->Start(currentFile_, Kind);
}

void TFrmWavFile::BindRuns() {
  TRefreshRun& Run = *links_.Refresh;
  Run.OnAskReplace = [](const std::string& Target) { return AskHowToWrite(Target).has_value(); };
  Run.OnMessage = [](const std::string& Text) { Inform(Text); };
  Run.OnLinked = [this](const std::string& Target) {
    lab_recFile->SetCaption(Target);
    ProgressBar1->SetPosition(0);
    links_.Timer_Gauge->SetEnabled(true);
    SetRefreshControlsEnabled(false);
  };
  Run.OnRunning = [this] {
    links_.TimerDetect->SetEnabled(true);
    links_.TimScan->SetEnabled(true);
    wavetimer->SetEnabled(true);
    Timer1->SetEnabled(true);
  };
  Run.OnEnd = [this](bool Written) {
    wavetimer->SetEnabled(false);
    Timer1->SetEnabled(false);
    links_.TimerDetect->SetEnabled(false);
    links_.Timer_Gauge->SetEnabled(false);
    links_.ClearPeaks();
    SetRefreshControlsEnabled(true);
    // The slider showed how far the render read, not a place to play from: the next Play
    // starts at the file's start, as after a play's end.
    chain_.WavFilePlay->SetPosition(0);
    TrackBar->SetPosition(0);
    // However short the run, the gauge shows its end.
    if (Written) ProgressBar1->SetPosition(100);
  };
  Run.OnProgress = [this](int Percent) { ProgressBar1->SetPosition(Percent); };
  TRecordingRun& Recording = *links_.Recording;
  Recording.OnMessage = [](const std::string& Text) { Inform(Text); };
  Recording.OnEnded = [this](bool Loaded) { RecordingEnded(Loaded); };
  chain_.OnFileLoaded = [this](bool Playing) {
    FileLoaded();
    if (Playing) wavetimer->SetEnabled(true);
  };
  chain_.OnOutputStopped = [this] { OutputStopped(); };
}

void TFrmWavFile::SetRefreshControlsEnabled(bool Value) {
  const bool Positions = Value && !currentFile_.empty();
  for (TControl* C : std::initializer_list<TControl*>{TrackBar, btn_scip_f, btn_scip_b}) C->SetEnabled(Positions);
  btn_play->SetEnabled(Positions);
  for (TControl* C : std::initializer_list<TControl*>{btn_eject, bntloop1, btn_write, btn_wave, btn_Rec_File})
    C->SetEnabled(Value);
}

void TFrmWavFile::StopRefresh() { links_.Refresh->Stop(); }

void TFrmWavFile::Button1Click() {
  OpenWindow(windows_.fHelp);
}

void TFrmWavFile::FormKeyPress(char& Key) {
  if (Key == 'W' || Key == 'w') Close();
}
