#pragma once
// TfConvert, "MP3 To Wave file": decodes an audio file (MP3 or any other format the audio
// file opens) into a new WAV file in the decoded PCM format, through the chain AudioFile ->
// Trigger -> WaveFile.
//
// The WAV file goes to its name only whole: a conversion that fails, or that its window's
// close or the program's end cuts short, leaves what was there as it was and says so.
//
// Threads: the handlers, the trigger's start, stop and close and every change of a
// control run on the GUI thread. TriggerBufferReady and the trigger's error run on the
// trigger's thread: the one measures the progress and posts it to the window, which shows
// it on the GUI thread; the other only marks the run failed (TTriggerTargetRun).

#include <atomic>
#include <memory>
#include <string>

#include "app/logic/trigger_target_run.h"
#include "platform/forms/form.h"
#include "platform/win/messages.h"

class TButton;
class TGauge;
class TLabel;
class TMMAudioFile;
class TMMTrigger;
class TMMWaveFile;
class TOpenDialog;
class TSaveDialog;

class TfConvert : public TForm {
 public:
  explicit TfConvert(TComponent* AOwner);
  std::string ClassName() const override { return "TfConvert"; }

  TGauge* Gauge;
  TLabel* Label1;  // "Mp3 File:"
  TLabel* labSource;
  TLabel* Label2;  // "Convert Wave file:"
  TLabel* labDec;
  TButton* btnConvert;
  TButton* Button1;  // "Close"
  TOpenDialog* OpenDialog;
  TSaveDialog* SaveDialog;
  TMMAudioFile* AudioFile;
  TMMTrigger* Trigger;
  TMMWaveFile* WaveFile;

  void btnConvertClick();
  void Button1Click();
  void TriggerStart();
  void TriggerStop();
  // Trigger thread.
  void TriggerBufferReady();

  bool Running() const { return running_; }

 protected:
  void BeforeDestruction() override;

 private:
  void CreateControls();
  void CreateChain();
  // The read-outs as at the window's first showing: no source, no target, no progress.
  void ShowNoFile();

  bool running_ = false;
  std::unique_ptr<TTriggerTargetRun> run_;
  // The last percent measured on the trigger's thread.
  std::atomic<int> percent_{0};
  // The trigger's thread hands the progress to the GUI thread through it.
  TMainThreadPoster poster_;
};
