/*
 * Builds the WAV-to-MP3 window and runs one encode at a time. A click picks a WAV source and
 * stores its folder and the bit-rate item. It derives the target by swapping the extension, checks
 * the source against the encoder and asks how to treat an existing target. It then hands source
 * and target to the TTriggerTargetRun, which streams WaveFile through Trigger into MP3Encoder. The
 * trigger's thread only adds each buffer's bytes to movedBytes_, and a 500 ms timer running from
 * TriggerStart to OnEnded turns them into the gauge's percent of sourceBytes_. Cancel, close and
 * destruction all stop the run.
 */
#include "app/windows/encode_form.h"

#include <algorithm>
#include <cmath>

#include "app/logic/source_file.h"
#include "app/logic/stored_settings.h"
#include "app/logic/target_names.h"
#include "app/windows/tool_dialogs.h"
#include "engine/file_utils.h"
#include "engine/trigger.h"
#include "media/file_refusal.h"
#include "media/wave_file.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form_building.h"
#include "platform/forms/timer.h"

namespace {

// Items go from the highest rate down, one enum step per item, and BitrateOfItem counts on that
// order.
constexpr const char* kBitRateItems[] = {"320 ", "256", "224", "192", "160", "128", "112",
                                         "96",   "80",  "64",  "56",  "48",  "40",  "32"};
constexpr int kBitRateCount = static_cast<int>(std::size(kBitRateItems));
// Item 5 is "128".
constexpr int kDefaultBitRateItem = 5;

// "name   123 kb": a file's name without its folder and its size in whole KiB.
std::string NameAndSize(const std::string& FileName) {
  // A negative size shows as 0, and sizes are whole KiB rounded down: 1,500,000 bytes shows as
  // 1464 kb.
  return NameWithoutFolder(FileName) + "   " + std::to_string(std::max<std::int64_t>(GetFileSizeByName(FileName), 0) / 1024) +
         " kb";
}

}  // namespace

mmblade::TMMBitrates BitrateOfItem(int ItemIndex) {
  // Items outside the list are clamped to its ends: -1 (no selection) gives br320, and 20 gives
  // the last item's rate.
  const int Item = std::clamp(ItemIndex, 0, kBitRateCount - 1);
  // The rate is br320 stepped down by the item index, so item 5, "128", is five steps below br320.
  return static_cast<mmblade::TMMBitrates>(static_cast<int>(mmblade::TMMBitrates::br320) - Item);
}

int EncodedPercent(std::int64_t Done, std::int64_t Size) {
  // A zero or negative size gives 0 and avoids a division by zero.
  if (Size <= 0) return 0;
  // Done beyond Size caps at 100; 1,000 of 3,000 gives 33.3, which rounds to 33.
  return static_cast<int>(std::lround(static_cast<double>(std::min(Done, Size)) * 100.0 / static_cast<double>(Size)));
}

TfEncode::TfEncode(TComponent* AOwner) : TForm(AOwner) {
  SetUpCentredWindow(*this, "fEncode", "Wave to Mp3 file ",
                     TBorderStyle::bsToolWindow, TFormStyle::fsStayOnTop, 440, 230);
  CreateControls();
  CreateChain();
  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

void TfEncode::CreateControls() {
  Label1 = PlaceLabel(this, "Label1", "Bit Rate", 12, 14);
  cbBitRate = Place<TComboBox>(this, this, "cbBitRate", 130, 10, 80, 22, TComboBoxStyle::csDropDownList);
  for (const char* Item : kBitRateItems) cbBitRate->Items().Add(Item);
  cbBitRate->SetItemIndex(kDefaultBitRateItem);
  rgPrivat = PlaceCaptioned<TRadioButton>(this, this, "rgPrivat", "Privat", 240, 12, 80, 18);
  rgOriginal = PlaceCaptioned<TRadioButton>(this, this, "rgOriginal", "Original", 330, 12, 90, 18);
  rgOriginal->SetChecked(true);

  // The wave file read stands beside its caption, the MP3 file written beside its own.
  Label2 = PlaceLabel(this, "Label2", "Convert Wave file:", 12, 44);
  labSource = PlaceLabel(this, "labSource", "", 130, 44);
  Label3 = PlaceLabel(this, "Label3", "Mp3 File:", 12, 66);
  labDec = PlaceLabel(this, "labDec", "", 130, 66);
  Label4 = PlaceLabel(this, "Label4", "Filename", 12, 92);
  edName = Place<TEdit>(this, this, "edName", 130, 88, 294, 22);
  Label5 = PlaceLabel(this, "Label5", "Please select only wav's with 44.1 or 48 khz and 16 Bit", 12, 118);

  Gauge = Place<TGauge>(this, this, "Gauge", 12, 142, 412, 22);
  btnEncode = PlaceButton(this, this, "btnEncode", "Select Wavfile", 12, 176, 110, 25, &TfEncode::btnEncodeClick);
  btnCancel = PlaceButton(this, this, "btnCancel", "Cancel", 130, 176, 90, 25, &TfEncode::btnCancelClick);
  // Cancel is enabled only while a run is going, from TriggerStart until OnEnded.
  btnCancel->SetEnabled(false);
  Button1 = PlaceButton(this, this, "Button1", "Close", 334, 176, 90, 25, &TfEncode::Button1Click);

  OpenDialog = MakeWaveOpenDialog(this, "OpenDialog");
  // The timer ticks every 500 ms; TriggerStart enables it and OnEnded disables it.
  Timer = MakeTimer(this, "Timer", 500, [this](TObject*) { TimerTimer(); });
}

void TfEncode::CreateChain() {
  WaveFile = Make<TMMWaveFile>(this, "WaveFile");
  Trigger = Make<TMMTrigger>(this, "Trigger");
  Trigger->SetBufferSize(32768);
  Trigger->SetInput(WaveFile);
  Trigger->OnStart = [this](TObject*) { TriggerStart(); };
  Trigger->OnStop = [this](TObject*) { TriggerStop(); };
  // The trigger's thread: only the count of bytes moved, for the timer.
  Trigger->OnBufferReady = [this](TObject*, PWaveHdr Header) { movedBytes_ += Header->dwBytesRecorded; };
  MP3Encoder = Make<mmblade::TMMMP3Encoder>(this, "MP3Encoder");
  MP3Encoder->SetFileType(mmblade::TMMFileType::ftWAV);
  MP3Encoder->SetInput(Trigger);
  // The lambda reports whether WaveFile's reading held, so the run can weigh the read as well as
  // the write.
  run_ = std::make_unique<TTriggerTargetRun>(*Trigger, TTriggerTargetRun::SinkOf(MP3Encoder),
                                             [this] { return WaveFile->ReadHolds(); }, "encoding");
  run_->OnEnded = [this](bool Written) {
    btnEncode->SetEnabled(true);
    btnCancel->SetEnabled(false);
    // The timer stops before the gauge gets its final value, so no later tick overwrites the 100
    // or the 0.
    Timer->SetEnabled(false);
    // Only a file written whole is shown as written, with the gauge full.
    Gauge->SetProgress(Written ? 100 : 0);
    // The written target's name and its size in KiB, read from the file on disk after the write.
    labDec->SetCaption(Written ? NameAndSize(target_) : "");
  };
}

// The run stops before the trigger closes and before the form's own teardown, while the chain
// still exists.
void TfEncode::BeforeDestruction() {
  run_->Stop();
  Trigger->CloseTrigger();
  TForm::BeforeDestruction();
}

void TfEncode::FormShow() {
  // Each showing resets the list to the stored item, which is written only when an encode is
  // started, so a selection made without encoding is not kept.
  cbBitRate->SetItemIndex(kDefaultBitRateItem);
  cbBitRate->SetItemIndex(
      CheckedItemIndex(ReadEncoderInteger(storekey::Mp3EncodeBitRate, kDefaultBitRateItem), kBitRateCount,
                       kDefaultBitRateItem));
}

void TfEncode::FormClose() { run_->Stop(); }

void TfEncode::Button1Click() { Close(); }

void TfEncode::btnEncodeClick() {
  FORMS_GUI_ONLY();
  // The open dialog starts in the stored folder of the last source, or in its own folder when none
  // is stored.
  OpenDialog->SetInitialDir(ReadEncoderString(storekey::Mp3Encode, OpenDialog->GetInitialDir()));
  if (!OpenDialog->Execute()) return;
  const std::string Source = OpenDialog->GetFileName();
  OpenDialog->SetInitialDir(FolderOf(Source));
  WriteEncoderString(storekey::Mp3Encode, FolderOf(Source));
  const int Item = cbBitRate->GetItemIndex();
  MP3Encoder->SetBitrate(BitrateOfItem(Item));
  // The item is stored before any check, so it is kept even when the source is refused afterwards.
  WriteEncoderInteger(storekey::Mp3EncodeBitRate, Item);

  // D:\m\take.wav gives D:\m\take.Mp3 beside it.
  const std::string Target = ReplaceExtension(Source, ".Mp3");
  if (WarnIfTargetIsSource(Source, Target)) return;
  // A source the encoder can't take whole is refused before anything is asked.
  if (!TakeSource(Source, [&] {
        WaveFile->SetFileName(Source);
        if (WaveFile->IsEmpty()) return NoAudioReason(Source);
        // An empty source is refused first; otherwise the encoder names any reason it can't take
        // the wave's format.
        return MP3Encoder->FormatRefusal(*WaveFile->GetWaveFormat());
      }))
    return;
  // The target's name comes from the source's: a file there is replaced only when the
  // user says so.
  const std::optional<TWholeFileWrite::TReplace> Replace = AskHowToWrite(Target);
  // Without an answer nothing starts, and the labels keep showing the previous run.
  if (!Replace) return;
  labSource->SetCaption(NameAndSize(Source));
  edName->SetText(NameWithoutFolder(Source));
  MP3Encoder->SetPrivat(rgPrivat->GetChecked());
  MP3Encoder->SetOriginal(rgOriginal->GetChecked());
  // Kept for OnEnded, which shows this file's name and size.
  target_ = Target;
  const TMMWave* Wave = WaveFile->GetWave();
  // The data's length in bytes is the gauge's 100 percent, and the moved count restarts from zero.
  sourceBytes_ = Wave->SamplesToBytes(Wave->GetDataSamples());
  movedBytes_ = 0;
  run_->Start(Source, Target, *Replace);
}

void TfEncode::btnCancelClick() { run_->Stop(); }

void TfEncode::TriggerStart() {
  FORMS_GUI_ONLY();
  btnEncode->SetEnabled(false);
  btnCancel->SetEnabled(true);
  Timer->SetEnabled(true);
}

void TfEncode::TriggerStop() {
  FORMS_GUI_ONLY();
  Trigger->CloseTrigger();
}

// 2,097,152 bytes moved of 8,388,608 shows 25 on the gauge.
void TfEncode::TimerTimer() { Gauge->SetProgress(EncodedPercent(movedBytes_, sourceBytes_)); }
