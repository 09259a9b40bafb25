/*
 * Drives a two-pass normalize run from the GUI thread. btnFileClick takes a source and starts the
 * scan; StartPass runs one pass on worker_ and posts PassEnded back. After a scan, ScanEnded works
 * out the gain, asks for the target and starts the write pass. Finish closes both waves and either
 * commits or discards the target through write_. ShowNoFile resets the read-outs whenever a run
 * ends without a result.
 */
#include "app/windows/normalize_form.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/logic/source_file.h"
#include "app/logic/target_names.h"
#include "app/windows/tool_dialogs.h"
#include "app/logic/wave_normalizing.h"
#include "engine/mm_errors.h"
#include "engine/mm_types.h"
#include "media/custom_file.h"
#include "media/file_refusal.h"
#include "media/wave_file.h"
#include "media/wave_io.h"
#include "platform/forms/application.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form_building.h"

namespace {

// Joined to the source's name by FileRefusalText when the scan's peak is 0.
constexpr const char* kSilentReason = "is silent: there is nothing to normalize";
// ScanEnded changes the gauge's caption for the write pass; ShowNoFile puts this one back for the
// next scan.
constexpr const char* kScanCaption = "Scanning...";

}  // namespace

TfNormalize::TfNormalize(TComponent* AOwner) : TForm(AOwner) {
  SetUpCentredWindow(*this, "fNormalize", "Normalize Wave file",
                     TBorderStyle::bsToolWindow, TFormStyle::fsNormal, 420, 210);
  CreateControls();
  // Refusing to close while a pass runs keeps the worker from outliving the waves and controls it
  // uses.
  OnCloseQuery = [this](TObject*, bool& CanClose) { CanClose = !Running(); };
}

void TfNormalize::CreateControls() {
  Label4 = PlaceLabel(this, "Label4", "Wave file :", 12, 12);
  labSource = PlaceLabel(this, "labSource", "", 150, 12);
  Label5 = PlaceLabel(this, "Label5", "Normalized wave file: ", 12, 36);
  labdest = PlaceLabel(this, "labdest", "", 150, 36);
  Label1 = PlaceLabel(this, "Label1", "Peak:", 12, 64);
  Label2 = PlaceLabel(this, "Label2", "", 150, 64);
  Label3 = PlaceLabel(this, "Label3", "Gain:", 12, 88);
  LabGain = PlaceLabel(this, "LabGain", "", 150, 88);

  Gauge = PlaceCaptioned<TGauge>(this, this, "Gauge", kScanCaption, 12, 116, 392, 22);
  Gauge->SetVisible(false);

  btnFile = PlaceButton(this, this, "btnFile", "Load wave file", 12, 150, 120, 25, &TfNormalize::btnFileClick);
  Button1 = PlaceButton(this, this, "Button1", "Close", 304, 150, 100, 25, &TfNormalize::Button1Click);

  SrcFile = Make<TMMWaveFile>(this, "SrcFile");
  SrcFile->GetWave()->SetTimeFormat(TMMTimeFormats::tfByte);
  DstFile = Make<TMMWaveFile>(this, "DstFile");
  DstFile->GetWave()->SetTimeFormat(TMMTimeFormats::tfByte);

  OpenDialog = MakeWaveOpenDialog(this, "OpenDialog");
  SaveDialog = MakeWaveSaveDialog(this, "SaveDialog");
  SaveDialog->SetTitle("Save Normalized File as");
}

void TfNormalize::BeforeDestruction() {
  // A run cut short leaves no unfinished target behind.
  if (worker_.joinable()) {
    // The worker polls abort_ between blocks, so the join returns soon. Once joined, worker_ is no
    // longer joinable and a PassEnded still posted returns at once. Finish with a reason then
    // discards any target that was begun.
    abort_ = true;
    worker_.join();
    pass_ = TPass::None;
    Finish("the normalizing was stopped before the end of the file");
  }
  TForm::BeforeDestruction();
}

void TfNormalize::Button1Click() { Close(); }

void TfNormalize::ShowRefusal(const std::string& Text) { MessageDlg(Text, TMsgDlgType::mtWarning, mbOK); }

void TfNormalize::btnFileClick() {
  FORMS_GUI_ONLY();
  if (Running() || !OpenDialog->Execute()) return;
  source_ = OpenDialog->GetFileName();
  // Cleared so a Finish during this source's scan closes only the source.
  target_.clear();
  // The run before is no longer in hand: its figures and its gauge go with it.
  ShowNoFile();
  labSource->SetCaption(NameWithoutFolder(source_));
  TMMWave* Source = SrcFile->GetWave();
  if (!TakeSource(source_, [&] {
        Source->SetFileName(source_);
        const WAVEFORMATEX* Format = Source->GetWaveFormat();
        // A file with no format or no samples gets the no-audio reason; any other file is judged
        // only by its format.
        if (!Format || Source->GetDataSamples() == 0) return NoAudioReason(source_);
        return NormalizeFormatRefusal(*Format);
      })) {
    ShowNoFile();
    return;
  }
  // The scan reads from the first byte.
  Source->SetPosition(0);
  Source->OpenFile();
  Gauge->SetVisible(true);
  StartPass(TPass::Scan);
}

void TfNormalize::StartPass(TPass Pass) {
  pass_ = Pass;
  abort_ = false;
  percent_ = 0;
  completed_ = false;
  failure_ = nullptr;
  Gauge->SetProgress(0);
  SetEnabled(false);
  Screen->SetCursor(TCursor::crHourGlass);
  TMMWave* Source = SrcFile->GetWave();
  TMMWave* Target = DstFile->GetWave();
  // Until the join, the worker alone touches the two waves, peak_, completed_ and failure_.
  worker_ = std::thread([this, Pass, Source, Target, Gain = gain_, Hook = OnPassProgress] {
    // Each new percent runs the hook, stores percent_ and posts a gauge update. That update is
    // dropped if the pass has ended by the time the GUI thread takes it up.
    const TPassProgress Progress = [this, Pass, &Hook](int Percent) {
      if (Hook) Hook(Pass, Percent);
      percent_ = Percent;
      poster_.Post([this] {
        if (Running()) Gauge->SetProgress(percent_);
      });
    };
    try {
      if (Pass == TPass::Scan) {
        peak_ = ScanPeak(*Source, Progress, abort_);
        // An aborted scan counts as not completed, so PassEnded ignores its peak.
        completed_ = !abort_;
      } else {
        // Reset so that failureError_ holds only an error set during this write.
        errno = 0;
        completed_ = WriteScaled(*Source, *Target, Gain, Progress, abort_);
      }
    } catch (...) {
      failure_ = std::current_exception();
      // A scan failure records no errno, so PassEnded uses the exception's own text for it.
      failureError_ = Pass == TPass::Write ? errno : 0;
    }
    poster_.Post([this] { PassEnded(); });
  });
}

void TfNormalize::PassEnded() {
  FORMS_GUI_ONLY();
  // A pass already joined by BeforeDestruction has nothing left to end.
  if (!worker_.joinable()) return;
  worker_.join();
  const TPass Pass = pass_;
  pass_ = TPass::None;
  Gauge->SetProgress(percent_);
  SetEnabled(true);
  Screen->SetCursor(TCursor::crDefault);
  if (failure_ || !completed_) {
    const std::exception_ptr Failure = failure_;
    // No write has begun during a scan pass. An aborted scan shows nothing; a failed one is
    // reported by ScanFailed.
    if (!write_.Active()) {
      Finish();
      if (Failure) ScanFailed(Failure);
      ShowNoFile();
      return;
    }
    std::string Reason = "the run did not finish";
    // The errno text comes first, then the exception's text, then the general reason.
    if (failureError_ != 0) {
      Reason = WriteFailureText(failureError_);
    } else if (Failure) {
      try {
        std::rethrow_exception(Failure);
      } catch (const std::exception& E) {
        Reason = E.what();
      } catch (...) {
        // A failure of no known kind keeps the general reason above.
      }
    }
    Finish(Reason);
    return;
  }
  if (Pass == TPass::Scan)
    ScanEnded(peak_);
  else
    Finish();
}

void TfNormalize::ScanFailed(const std::exception_ptr& Failure) {
  try {
    // Rethrowing lets the catch clauses pick the message by the failure's type.
    std::rethrow_exception(Failure);
  } catch (const EMMFileChanged&) {
    // The scan read more than one version of the source: no target is written, in the words
    // of every render, for the target the save dialog would have proposed.
    MessageDlg(NotWrittenText(ProposedTarget(), SourceChangedReason(source_)), TMsgDlgType::mtError, mbOK);
  } catch (...) {
    Application->HandleException(Failure);
  }
}

std::string TfNormalize::ProposedTarget() const {
  // For example, a source named x.wav gives norm_x.wav in the source's own folder.
  return (std::filesystem::path(FolderOf(source_)) / ("norm_" + NameWithoutFolder(source_))).string();
}

void TfNormalize::ScanEnded(std::int32_t Peak) {
  Label2->SetCaption(std::to_string(Peak));
  TMMWave* Source = SrcFile->GetWave();
  const WAVEFORMATEX Format = *Source->GetWaveFormat();
  const std::int32_t Magnitude = std::abs(Peak);
  if (Magnitude == 0) {
    Finish();
    ShowRefusal(FileRefusalText(source_, kSilentReason));
    ShowNoFile();
    return;
  }
  // A file that already reaches full scale is left as it is.
  if (Magnitude >= FullScale(Format.wBitsPerSample)) {
    Finish();
    return;
  }
  // StartPass copies gain_ into the worker, so it must be set before the write pass starts.
  gain_ = NormalizeGain(Magnitude, Format.wBitsPerSample);
  // Rewound so the write pass reads the source from its start again.
  Source->SetPosition(0);
  LabGain->SetCaption(GainText(gain_));

  SaveDialog->SetInitialDir(FolderOf(source_));
  SaveDialog->SetFileName(NameWithoutFolder(ProposedTarget()));
  if (!SaveDialog->Execute()) {
    Finish();
    ShowNoFile();
    return;
  }
  const std::string Target = SaveDialog->GetFileName();
  // Writing onto the source would destroy the data still being read.
  if (ResolvesToSource(source_, Target)) {
    Finish();
    ShowRefusal(kTargetIsSourceText);
    ShowNoFile();
    return;
  }
  labdest->SetCaption(NameWithoutFolder(Target));
  // The save dialog asked before a file there is replaced.
  const std::string Failure = write_.Begin(source_, Target, TWholeFileWrite::TReplace::Always,
                                           [this] { return SrcFile->ReadHolds(); });
  if (!Failure.empty()) {
    Finish();
    MessageDlg(Failure, TMsgDlgType::mtError, mbOK);
    ShowNoFile();
    return;
  }
  try {
    // The scaled samples as plain PCM of the source's depth (extensible PCM included).
    const std::vector<std::uint8_t> Plain = PlainPcmFormat(Source->GetWaveFormat());
    DstFile->GetWave()->CreateWaveFile(write_.TemporaryName(), reinterpret_cast<const WAVEFORMATEX*>(Plain.data()));
    // target_ is set only once the temporary file exists. This is what tells Finish that there is
    // a target to close and commit or discard.
    target_ = Target;
  } catch (const std::exception& E) {
    write_.Discard();
    Finish();
    MessageDlg(NotWrittenText(Target, E.what()), TMsgDlgType::mtError, mbOK);
    ShowNoFile();
    return;
  }
  Gauge->SetCaption("Normalize...");
  StartPass(TPass::Write);
}

void TfNormalize::Finish(const std::string& Failure) {
  SrcFile->GetWave()->CloseFile();
  if (target_.empty()) return;
  // A nonzero result means the target did not close whole, so the target is discarded even after a
  // completed pass.
  const int Completion = DstFile->GetWave()->CloseFile();
  const std::string Target = target_;
  target_.clear();
  DstFile->GetWave()->SetFileName("");
  std::string Message;
  if (!Failure.empty() || Completion != 0) {
    // A read that failed on a source changed meanwhile failed for that change.
    const std::string Change = Failure.empty() ? std::string() : write_.SourceChange();
    write_.Discard();
    Message = NotWrittenText(Target, !Change.empty() ? Change : Failure.empty() ? SinkFailureReason(0) : Failure);
  } else {
    // An empty message means the commit succeeded and nothing is shown.
    Message = write_.Commit();
  }
  if (Message.empty()) return;
  MessageDlg(Message, TMsgDlgType::mtError, mbOK);
  ShowNoFile();
}

void TfNormalize::ShowNoFile() {
  for (TLabel* L : {labSource, labdest, Label2, LabGain}) L->SetCaption("");
  Gauge->SetVisible(false);
  // Restores the scan caption that ScanEnded replaced for the write pass.
  Gauge->SetCaption(kScanCaption);
  Gauge->SetProgress(0);
}
