// The main window's side of copying: the copy job of the selected lines, starting the copy
// dialog, and the chain's handlers, which hand the chain's events to the dialog.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/trigger.h"
#include "media/cd_reader.h"
#include "media/cd_reader_types.h"
#include "media/wave_file.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/timer.h"
#include "platform/win/messages.h"
#include "ripper/cd_main_form.h"
#include "ripper/copy_dialog.h"
#include "ripper/copy_job.h"
#include "ripper/track_file_name.h"

TCopyJob TCDMainForm::SelectedJob() const {
  std::vector<TCopyLine> Lines;
  for (int I = 0; I < ListBox->Items().Count(); ++I) {
    CDDA_TOC_ENTRY Entry{};
    const bool Known = GetEntry(I, Entry);
    Lines.push_back({ListBox->GetSelected(I), Known && Entry.Kind == CDDA_TRACK_AUDIO, Known ? MsfToFrames(Entry.Length) : 0});
  }
  return TCopyJob(Lines);
}

void TCDMainForm::CopyClick() {
  if (CDReader == nullptr || busy_ || ListBox->GetItemIndex() < 0) return;
  const TCopyJob Job = SelectedJob();
  if (Job.Empty()) {
    MessageDlg("No Audio Track selected !", TMsgDlgType::mtInformation, mbOK);
    return;
  }
  if (!SaveDlg->Execute()) return;
  // The name chosen in the save dialog is not written: the track files made from it are,
  // and those already there are named in one question.
  std::vector<std::string> There;
  for (const int I : Job.Tracks()) {
    const std::string Track = TrackFileName(SaveDlg->GetFileName(), I);
    struct stat St;
    if (::lstat(Track.c_str(), &St) == 0 && !S_ISDIR(St.st_mode)) There.push_back(Track);
  }
  const bool Replace = !There.empty() && AskToReplace(There);
  Timer1->SetEnabled(false);
  struct TRestart {
    TCDMainForm& Form;
    ~TRestart() {
      Form.copyDlg_ = nullptr;
      Form.Timer1->SetEnabled(true);
    }
  } Restart{*this};
  TComponentPtr<TCopyDlg> Dialog(new TCopyDlg(this, this));
  Dialog->SetOutputName(SaveDlg->GetFileName());
  Dialog->SetReplaceExisting(Replace);
  Dialog->SetJob(Job);
  copyDlg_ = Dialog.get();
  Dialog->ShowModal();
}

// On the trigger's thread (or the thread where the failure happened): only the flag.
void TCDMainForm::TriggerError() {
  if (TCopyDlg* Dialog = copyDlg_.load()) Dialog->Errors = true;
}

void TCDMainForm::TriggerStart() {
  if (TCopyDlg* Dialog = copyDlg_.load()) Dialog->CopyStarted();
}

void TCDMainForm::TriggerStop() {
  if (TCopyDlg* Dialog = copyDlg_.load()) Dialog->TrackStopped();
}

void TCDMainForm::TriggerClose() {
  TCopyDlg* Dialog = copyDlg_.load();
  if (Dialog != nullptr && Dialog->Errors) Dialog->ErrorsEnded();
}

void TCDMainForm::WaveFileClose() {
  TCopyDlg* Dialog = copyDlg_.load();
  if (Dialog == nullptr || !Trigger->IsStarted()) return;
  // The file closed itself because a write failed. This runs inside the trigger's cycle
  // (brought here from its thread), which a stop waits for: the stop is queued behind it,
  // and given up when the window has gone by then.
  Dialog->Log("Can't write to file, disk full ?");
  Dialog->Errors = true;
  poster_.Post([this] {
    if (Trigger->IsStarted()) Trigger->StopTrigger();
  });
}
