/*
 * Builds the MP3-to-WAV window and runs one decode at a time. A click picks the source, checks
 * that it holds samples, asks for the target and hands both to the TTriggerTargetRun, which
 * streams AudioFile through Trigger into WaveFile. TriggerStart marks the window busy and disables
 * the convert button. OnEnded clears the busy flag, re-enables the button and then either fills
 * the gauge or blanks the read-outs. Progress is measured on the trigger's thread into percent_
 * and posted to the GUI thread only when the whole percent changes.
 */
#include "app/windows/convert_form.h"

#include <cmath>

#include "app/logic/source_file.h"
#include "app/logic/target_names.h"
#include "app/windows/tool_dialogs.h"
#include "engine/trigger.h"
#include "media/audio_file.h"
#include "media/file_refusal.h"
#include "media/wave_file.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form_building.h"

namespace {

constexpr const char* kAudioFilter =
    "All Audio Files (*.wav;*.mp?;*.atx)|*.wav;*.mp2;*.mp3;*.atx|Wave Files (*.wav)|*.wav|MPEG Audio Files "
    "(*.mp?)|*.mp2;*.mp3;|Antex MPEG Files (*.atx)|*.atx|CDA(*.cda)|*.cda";

}  // namespace

TfConvert::TfConvert(TComponent* AOwner) : TForm(AOwner) {
  SetUpCentredWindow(*this, "fConvert", "MP3 To Wave file", TBorderStyle::bsToolWindow, TFormStyle::fsNormal, 420, 150);
  CreateControls();
  CreateChain();
  // Closing the window stops a running conversion.
  OnClose = [this](TObject*, TCloseAction&) { run_->Stop(); };
}

void TfConvert::CreateControls() {
  Label1 = PlaceLabel(this, "Label1", "Mp3 File:", 12, 12);
  labSource = PlaceLabel(this, "labSource", "", 130, 12);
  Label2 = PlaceLabel(this, "Label2", "Convert Wave file:", 12, 36);
  labDec = PlaceLabel(this, "labDec", "", 130, 36);
  Gauge = Place<TGauge>(this, this, "Gauge", 12, 62, 392, 22);
  btnConvert = PlaceButton(this, this, "btnConvert", "Select Mp3 file", 12, 96, 120, 25, &TfConvert::btnConvertClick);
  Button1 = PlaceButton(this, this, "Button1", "Close", 304, 96, 100, 25, &TfConvert::Button1Click);

  OpenDialog = Make<TOpenDialog>(this, "OpenDialog");
  OpenDialog->SetFilter(kAudioFilter);
  // Only a file that exists can be picked, so the checks below start from a file that was there
  // when it was chosen.
  OpenDialog->SetOptions(OpenDialog->GetOptions() | ofFileMustExist);
  SaveDialog = MakeWaveSaveDialog(this, "SaveDialog");
}

void TfConvert::CreateChain() {
  AudioFile = Make<TMMAudioFile>(this, "AudioFile");
  // The WAV file gets the decoded PCM as it is: no start ramp, no last millisecond cut.
  AudioFile->SetFadesOn(false);
  Trigger = Make<TMMTrigger>(this, "Trigger");
  // Each filled 32768-byte buffer raises OnBufferReady once, and that is how often progress is
  // measured.
  Trigger->SetBufferSize(32768);
  Trigger->SetInput(AudioFile);
  Trigger->OnStart = [this](TObject*) { TriggerStart(); };
  Trigger->OnStop = [this](TObject*) { TriggerStop(); };
  Trigger->OnBufferReady = [this](TObject*, PWaveHdr) { TriggerBufferReady(); };
  WaveFile = Make<TMMWaveFile>(this, "WaveFile");
  // The write creates the target, so the wave component must not require the file to exist
  // beforehand.
  WaveFile->GetWave()->SetFileMustExist(false);
  WaveFile->SetInput(Trigger);
  // The lambda reports whether AudioFile's reading held, so the run can weigh the read as well as
  // the write.
  run_ = std::make_unique<TTriggerTargetRun>(*Trigger, TTriggerTargetRun::SinkOf(WaveFile),
                                             [this] { return AudioFile->ReadHolds(); }, "conversion");
  // OnEnded is the one place where running_ is cleared and the button re-enabled: a target written
  // whole fills the gauge, and any other end blanks the read-outs.
  run_->OnEnded = [this](bool Written) {
    running_ = false;
    btnConvert->SetEnabled(true);
    if (Written)
      Gauge->SetProgress(100);
    else
      ShowNoFile();
  };
}

// Runs before the form's own teardown, so the chain is stopped while its components and handlers
// still exist.
void TfConvert::BeforeDestruction() {
  // No buffer moves, and so nothing is posted, once the trigger is closed.
  run_->Stop();
  Trigger->CloseTrigger();
  TForm::BeforeDestruction();
}

void TfConvert::Button1Click() { Close(); }

void TfConvert::btnConvertClick() {
  FORMS_GUI_ONLY();
  // A second click while running is ignored; TriggerStart sets running_ and OnEnded clears it.
  if (running_ || !OpenDialog->Execute()) return;
  const std::string Source = OpenDialog->GetFileName();
  // The run before is no longer in hand: its target and its gauge go with it.
  ShowNoFile();
  labSource->SetCaption(NameWithoutFolder(Source));
  // A source without samples would make a WAV file of nothing: it is refused before the
  // target is asked for.
  if (!TakeSource(Source, [&] {
        AudioFile->SetFileName(Source);
        // Setting the name opens the source; an empty one yields the NoAudioReason text, otherwise
        // an empty string.
        return AudioFile->IsEmpty() ? NoAudioReason(Source) : std::string();
      })) {
    ShowNoFile();
    return;
  }
  SaveDialog->SetInitialDir(FolderOf(Source));
  // The offered target sits in the source's folder under the source's name with .wav:
  // C:\a\song.mp3 offers song.wav in C:\a.
  SaveDialog->SetFileName(NameWithoutFolder(ReplaceExtension(Source, ".wav")));
  if (!SaveDialog->Execute()) {
    ShowNoFile();
    return;
  }
  const std::string Target = SaveDialog->GetFileName();
  // When the target names the source, the user is warned and nothing starts.
  if (WarnIfTargetIsSource(Source, Target)) {
    ShowNoFile();
    return;
  }
  labDec->SetCaption(NameWithoutFolder(Target));
  // Reset with the gauge at 0: a first measured 0 equals it and posts nothing, and the first 1 is
  // posted.
  percent_ = 0;
  // The save dialog asked before a file there is replaced.
  run_->Start(Source, Target, TWholeFileWrite::TReplace::Always);
}

void TfConvert::ShowNoFile() {
  labSource->SetCaption("");
  labDec->SetCaption("");
  Gauge->SetProgress(0);
}

void TfConvert::TriggerStart() {
  FORMS_GUI_ONLY();
  running_ = true;
  btnConvert->SetEnabled(false);
}

void TfConvert::TriggerStop() {
  FORMS_GUI_ONLY();
  // Each stop closes the trigger, which is the same call the destruction path makes.
  Trigger->CloseTrigger();
}

void TfConvert::TriggerBufferReady() {
  const std::int64_t Length = AudioFile->GetLength();
  // An unknown or empty length gives no percent and avoids a division by zero.
  if (Length <= 0) return;
  // Rounded whole percent of position over length: position 1,500 of 4,000 gives 37.5, which
  // rounds to 38.
  const int Percent = static_cast<int>(std::lround(static_cast<double>(AudioFile->GetPosition()) * 100.0 /
                                                   static_cast<double>(Length)));
  // exchange stores the new percent and returns the old one, so a post is made only on a change.
  // The posted lambda reads percent_ when it is delivered, and the running_ check keeps a late
  // post from overwriting the gauge once OnEnded has set it.
  if (percent_.exchange(Percent) != Percent) poster_.Post([this] {
      if (running_) Gauge->SetProgress(percent_);
    });
}
