#pragma once
// TFrmWavFile, "Mp3 Player and refresher - Wave Recorder and Player ": the file player,
// refresher and recorder. It plays through the program's chain, and starts and shows the
// refresh and the recording, which run on their own (app/logic/refresh_run.h, app/logic/recording_run.h);
// its level bars show what the chain's last connector passes.
//
// The player keeps the file it plays and the file it records into. Every change of the
// chain's links closes the trigger and both devices first.
//
// Threads: every handler runs on the GUI thread; so do the runs' events.

#include <cstdint>
#include <functional>
#include <string>

#include "app/program_windows.h"
#include "app/logic/refresh_target.h"
#include "app/logic/recording_run.h"
#include "app/logic/refresh_run.h"

#include "platform/forms/form.h"

class TAudioChain;
class TButton;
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
class TMMWaveOpenDialog;
class TMMWaveSaveDialog;

// What the title shows without a file.
inline constexpr const char* kNoFileText = "No mp3/wav File selected";
// The times, the loop end's label and the status line without a file (and a run).
inline constexpr const char* kNoTimeText = "00:00.000";
inline constexpr const char* kLoopEndText = " End Loop sec: ";
inline constexpr const char* kNoRecordFileText = "No record File selected";

// What the player is handed: the chain it plays through, the runs it starts, and what the
// main window shares with it.
struct TPlayerLinks {
  TAudioChain* Chain = nullptr;
  TRefreshRun* Refresh = nullptr;
  TRecordingRun* Recording = nullptr;
  TMMWaveOpenDialog* OpenDialog = nullptr;
  TMMWaveSaveDialog* SaveDialog = nullptr;
  // The automatic correction's timers follow the player's sound; the gauge's timer reports
  // a refresh's progress.
  TTimer* TimerDetect = nullptr;
  TTimer* TimScan = nullptr;
  TTimer* Timer_Gauge = nullptr;
  // The main window's spectrum forgets its peaks.
  std::function<void()> ClearPeaks;
  // "EQ ON" of the main window: the equalizer turns off (or on again).
  std::function<void()> SwitchEqualizer;
};

class TFrmWavFile : public TForm {
 public:
  TFrmWavFile(TComponent* AOwner, const TPlayerLinks& Links);
  // The windows the player opens, once every window exists.
  void SetProgramWindows(const TProgramWindows& Windows) { windows_ = Windows; }
  std::string ClassName() const override { return "TFrmWavFile"; }

  // Fills the information controls for the file of the main window's file source: name,
  // size, sample rate, bits, channels, and for an MPEG file its bit rate, layer and frames;
  // the loop end becomes the file's length.
  void ShowFileInfo();
  // The same but the length and the loop end: for a file taken afresh alike.
  void ShowFileFacts();
  // The information controls show the recording that runs: its name, the recorder's rate,
  // bits and channels, and nothing of the file the player held before.
  void ShowRecordingInfo();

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
  // The chain's file source holds a file now (the chain's OnFileLoaded): it becomes the
  // player's file, with its information shown, the transport enabled, and the gauge and
  // status line of an earlier refresh cleared. A source left without one (a refused file)
  // leaves the player without a file.
  void FileLoaded();
  // The output device stopped: play, loop and record buttons go up, and the file's play
  // is over: the next one starts from its beginning, as the slider then shows.
  void OutputStopped();
  bool RefreshRunning() const { return links_.Refresh->Running(); }
  // A recording that runs ends, and the recorded file becomes the player's file. Nothing
  // when none runs.
  void StopRecording();
  // A refresh that runs is stopped before its end: its unfinished file goes, the target
  // stays as it was, and the user is told so. Nothing when none runs.
  void StopRefresh();

  // --- State ---------------------------------------------------------------------------
  const std::string& CurrentFile() const { return currentFile_; }
  bool Recording() const { return links_.Recording->Recording(); }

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
  // The window shows that the player holds no file, every read-out as at its first showing.
  void ShowNoFile();
  // The gauge and the status line of a run (a refresh) back as they are before any.
  void ClearRunReadOuts();
  // The end of the loop and its label at Ms, the length of what is in hand.
  void ShowLength(std::int64_t Ms);
  // While recording: the recording's length and size so far.
  void ShowRecordingProgress();
  // The runs' and the chain's events, shown here.
  void BindRuns();
  void Refresh(TRefreshKind Kind);
  // A recording ended: the recorded file is the player's when Loaded.
  void RecordingEnded(bool Loaded);
  // True when the player has a file, the one the file source holds, as it is now on the
  // disk (PlayerFileReady); otherwise the window shows that it has none.
  bool HasFile(const char* Text);
  // Loop bounds in ms from the edits.
  std::int64_t LoopStart() const;
  std::int64_t LoopEnd() const;
  void ShowTime(TLabel* Label, std::int64_t Ms);

  TPlayerLinks links_;
  TAudioChain& chain_;
  TProgramWindows windows_;
  std::string currentFile_;
  std::string recordFile_;
  bool tracking_ = false;
  bool loopActive_ = false;
  // Seconds counted by Timer1 since the program started.
  std::int64_t seconds_ = 0;
};
