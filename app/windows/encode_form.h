#pragma once
// TfEncode, "Wave to Mp3 file ": encodes a 16-bit WAV file at 32, 44.1 or 48 kHz into an
// MP3 file beside it (the source's name with ".Mp3" for its extension), through the chain
// WaveFile -> Trigger -> MP3Encoder, at the bit rate of the list. The list's item and the
// folder of the last source are kept in the store. The MP3 file goes to its name only
// whole; one already there is replaced only when the user says so.
//
// Threads: the handlers, the timer, the trigger's start and stop and every change of a
// control run on the GUI thread. The trigger's thread only counts the bytes it moved
// (an atomic the timer reads) and marks a failed run.

#include <atomic>
#include <cstdint>
#include <string>

#include <memory>

#include "app/logic/trigger_target_run.h"
#include "media/mp3_encoder_blade.h"
#include "platform/forms/form.h"

class TButton;
class TComboBox;
class TEdit;
class TGauge;
class TLabel;
class TMMTrigger;
class TMMWaveFile;
class TOpenDialog;
class TRadioButton;
class TTimer;

// The encoder's bit rate of an item of the bit-rate list ("320 " first, "32" last).
mmblade::TMMBitrates BitrateOfItem(int ItemIndex);

// Whole percent of Done bytes of Size, 0 when there is no size.
int EncodedPercent(std::int64_t Done, std::int64_t Size);

class TfEncode : public TForm {
 public:
  explicit TfEncode(TComponent* AOwner);
  std::string ClassName() const override { return "TfEncode"; }

  TGauge* Gauge;
  TLabel* Label1;  // "Bit Rate"
  TComboBox* cbBitRate;
  TLabel* Label2;  // "Convert Wave file:"
  TLabel* labSource;
  TLabel* Label3;  // "Mp3 File:"
  TLabel* labDec;
  TLabel* Label4;  // "Filename"
  TEdit* edName;
  TLabel* Label5;  // the note on formats
  TRadioButton* rgPrivat;
  TRadioButton* rgOriginal;
  TButton* btnEncode;
  TButton* btnCancel;
  TButton* Button1;  // "Close"
  TOpenDialog* OpenDialog;
  TTimer* Timer;
  TMMWaveFile* WaveFile;
  TMMTrigger* Trigger;
  mmblade::TMMMP3Encoder* MP3Encoder;

  void FormShow();
  void FormClose();
  void btnEncodeClick();
  void btnCancelClick();
  void Button1Click();
  void TriggerStart();
  void TriggerStop();
  void TimerTimer();

 protected:
  void BeforeDestruction() override;

 private:
  void CreateControls();
  void CreateChain();

  std::string target_;
  std::unique_ptr<TTriggerTargetRun> run_;
  // Bytes of the source's data, and those the trigger has moved (trigger thread).
  std::int64_t sourceBytes_ = 0;
  std::atomic<std::int64_t> movedBytes_{0};
};
