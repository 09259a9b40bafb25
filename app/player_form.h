#pragma once
// TFrmWavFile, "Mp3 Player and refresher - Wave Recorder and Player ": the file player,
// refresher and recorder. It drives the main window's audio components (the file source,
// the sinks, the trigger, the recorder and the devices); its level bars show what the main
// window's last connector passes.
//
// The player keeps its own state: the file it plays, the file it records into and whether
// it records, whether a refresh runs and where it writes. Every change of the chain's links
// closes the trigger and both devices first.
//
// Threads: every handler runs on the GUI thread; so do the trigger's stop and close, which
// end a refresh (the main window's TriggerStop and TriggerClose).

#include <atomic>
#include <cstdint>
#include <string>

#include "app/refresh_target.h"
#include "app/target_file.h"

#include "platform/forms/form.h"

class TButton;
class TForm1;
class TLabel;
class TMMBitmapButton;
class TMMBitmapSlider;
class TMMLEDMode;
class TMMLEDPanel;
class TMMLevel;
class TMMMPEGFile;
class TMMNumberEdit;
class TMMSlider;
class TMMWheel;
class TProgressBar;
class TTimer;

class TFrmWavFile : public TForm {
 public:
  TFrmWavFile(TComponent* AOwner, TForm1& Main);
  std::string ClassName() const override { return "TFrmWavFile"; }

  // Fills the information controls for the file of the main window's file source: name,
  // size, sample rate, bits, channels, and for an MPEG file its bit rate, layer and frames;
  // the loop end becomes the file's length.
  void ShowFileInfo();

  // --- Handlers ------------------------------------------------------------------------
  void btn_ejectClick();
  void btn_playClick();
  void btn_pauseClick();
  void btn_stopClick();
  void btn_scip_fClick();
  void btn_scip_bClick();
  void bntloop1Click();
  void TrackBarChange();
  void TrackBarTrack();
  void TrackBarTrackEnd();
  void VolumeChange();
  void PanningChange();
  void labFadeClick();
  void edts1Change();
  void edte1Change();
  void btn_Rec_FileClick();
  void btn_RecClick();
  void btn_writeClick();
  void btn_waveClick();
  void wavetimerTimer();
  void Timer1Timer();
  void Button1Click();
  void FormKeyPress(char& Key);

  // --- What the main window asks of the player ------------------------------------------
  // The main window's file source holds a file now ("Load Mp3,wav" of the main window): it
  // becomes the player's file, with its information shown and the transport enabled.
  void FileLoaded();
  // The output device stopped: play, loop and record buttons go up.
  void OutputStopped();
  bool RefreshRunning() const { return refreshRunning_; }
  // A recording that runs ends, and the recorded file becomes the player's file. Nothing
  // when none runs.
  void StopRecording();
  // A refresh that runs is stopped before its end: its unfinished file goes, the target
  // stays as it was, and the user is told so. Nothing when none runs.
  void StopRefresh();
  // The trigger has closed: the end of a refresh (at the end of the file, stopped, or after
  // a failure), which restores the chain and puts the new file at the target only when it
  // is whole and the source kept its length.
  void RefreshEnded();
  // Called on the thread where the trigger failed.
  void RefreshFailed() { refreshFailed_ = true; }

  // --- State ---------------------------------------------------------------------------
  const std::string& CurrentFile() const { return currentFile_; }
  const std::string& RecordFile() const { return recordFile_; }
  bool Recording() const { return recording_; }
  const std::string& RefreshTarget() const { return refreshTarget_; }

  // --- Transport ---------------------------------------------------------------------
  TMMBitmapButton* btn_eject;
  TMMBitmapButton* btn_play;
  TMMBitmapButton* btn_pause;
  TMMBitmapButton* btn_stop;
  TMMBitmapButton* btn_scip_b;
  TMMBitmapButton* btn_scip_f;
  TMMBitmapButton* bntloop1;
  TMMBitmapButton* btn_Rec_File;
  TMMBitmapButton* btn_Rec;
  TMMSlider* TrackBar;
  TMMBitmapSlider* Volume;
  TMMWheel* Panning;

  // --- Loop and fade ------------------------------------------------------------------
  TLabel* Label24;
  TMMNumberEdit* edts1;
  TLabel* Label25;
  TMMNumberEdit* edte1;
  TLabel* labFade;
  TMMNumberEdit* numFade;

  // --- Refresh ------------------------------------------------------------------------
  TButton* btn_write;
  TButton* btn_wave;
  TProgressBar* ProgressBar1;
  TLabel* lab_sec;

  // --- Information --------------------------------------------------------------------
  TLabel* Label34;
  TMMLEDPanel* MMLEDPanel9;
  TMMLEDPanel* lab_Srate;
  TMMLEDPanel* lab_bit;
  TMMLEDPanel* mpkbit;
  TMMLEDMode* MMLEDMode2;
  TLabel* lblLayer;
  TLabel* lblLayer2;
  TLabel* labTperF;
  TLabel* labFrames;
  TLabel* lab_time;
  TLabel* lab_remain;
  TLabel* lab_recFile;

  TMMLevel* MMLevel5;
  TMMLevel* MMLevel6;
  TButton* Button1;

  // Reads the properties of MPEG files only; made when the first one is shown.
  TMMMPEGFile* mp3File = nullptr;
  // The play position's timer (500 ms) and the refresh's seconds counter (1000 ms).
  TTimer* wavetimer;
  TTimer* Timer1;

 private:
  void CreateControls();
  void BindHandlers();
  void SetTransportEnabled(bool Value);
  // The buttons of the player back as they are without a record file.
  void LeaveRecording();
  // The controls whose use would end a running refresh (loading, playing, another refresh,
  // recording) and the position controls: off while a refresh runs.
  void SetRefreshControlsEnabled(bool Value);
  // The window shows that the player holds no file.
  void ShowNoFile();
  // Closes the trigger (stopping a refresh first) and both devices: before any relinking.
  void CloseDrivers();
  void Refresh(TRefreshKind Kind);
  // True when the player has a file, the one the file source holds; otherwise the window
  // shows that it has none and tells the user Text.
  bool HasFile(const char* Text);
  // Loop bounds in ms from the edits.
  std::int64_t LoopStart() const;
  std::int64_t LoopEnd() const;
  void ShowTime(TLabel* Label, std::int64_t Ms);

  TForm1& main_;
  std::string currentFile_;
  std::string recordFile_;
  bool recording_ = false;
  bool tracking_ = false;
  bool loopActive_ = false;
  bool refreshRunning_ = false;
  bool refreshStopped_ = false;
  std::atomic<bool> refreshFailed_{false};
  TRefreshKind refreshKind_ = TRefreshKind::rkMp3;
  std::string refreshTarget_;
  // Why the refresh could not start, for its message; while it starts, the trigger's close
  // leaves its end to the start.
  std::string refreshFailure_;
  bool refreshStarting_ = false;
  // The refresh's and the recording's files on their way to their targets.
  TTargetFile refreshWrite_;
  TTargetFile recordWrite_;
  // Seconds counted by Timer1 since the program started.
  std::int64_t seconds_ = 0;
};
