// The main window's side of copying: starting the copy dialog and the chain's handlers
// that decide what follows a track.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/trigger.h"
#include "media/cd_reader.h"
#include "media/wave_file.h"
#include "platform/forms/application.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/timer.h"
#include "platform/win/whole_file_write.h"
#include "ripper/cd_main_form.h"
#include "ripper/copy_dialog.h"
#include "ripper/track_file_name.h"

void TCDMainForm::CopyClick() {
  if (CDReader == nullptr || busy_ || ListBox->GetItemIndex() < 0) return;
  bool AnyAudio = false;
  for (int I = 0; I < ListBox->Items().Count() && !AnyAudio; ++I) {
    CDDA_TOC_ENTRY Entry{};
    AnyAudio = ListBox->GetSelected(I) && GetEntry(I, Entry) && Entry.Kind == CDDA_TRACK_AUDIO;
  }
  if (!AnyAudio) {
    MessageDlg("No Audio Track selected !", TMsgDlgType::mtInformation, mbOK);
    return;
  }
  if (!SaveDlg->Execute()) return;
  // The save dialog asked about the name chosen there, not about the track files made
  // from it: those already there are named in one question.
  std::vector<std::string> There;
  for (int I = 0; I < ListBox->Items().Count(); ++I) {
    CDDA_TOC_ENTRY Entry{};
    if (!ListBox->GetSelected(I) || !GetEntry(I, Entry) || Entry.Kind != CDDA_TRACK_AUDIO) continue;
    const std::string Track = TrackFileName(SaveDlg->GetFileName(), I);
    struct stat St;
    if (::lstat(Track.c_str(), &St) == 0 && !S_ISDIR(St.st_mode)) There.push_back(Track);
  }
  const bool Replace = !There.empty() && Application->MessageBox(ReplaceQuestionText(There), "Replace file ?",
                                                                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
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
  TCopyDlg* Dialog = copyDlg_.load();
  if (Dialog == nullptr) return;
  Dialog->CopyStopped();
  if (Dialog->Errors) {
    Dialog->Finished("There where Errors, copy not completed.");
    Dialog->Errors = false;
    Trigger->CloseTrigger();
  } else if (Dialog->GetUserAbort()) {
    Dialog->UserAborted();
  } else {
    Trigger->CloseTrigger();
    const int Next = Dialog->NextTrack();
    if (Next == Dialog->GetCurrentIndex())
      Dialog->JobCompleted();
    else
      Dialog->StartTrack(Next);
  }
}

void TCDMainForm::TriggerClose() {
  TCopyDlg* Dialog = copyDlg_.load();
  if (Dialog == nullptr || !Dialog->Errors) return;
  Dialog->Finished("There where Errors, copy not completed.");
  Dialog->Errors = false;
}

void TCDMainForm::WaveFileClose() {
  TCopyDlg* Dialog = copyDlg_.load();
  if (Dialog == nullptr || !Trigger->IsStarted()) return;
  // The file closed itself because a write failed. This runs inside the trigger's cycle
  // (brought here from its thread), which a stop waits for: the stop is posted instead.
  Dialog->Log("Can't write to file, disk full ?");
  Dialog->Errors = true;
  PostMessage(CM_STOPCOPY, 0, 0);
}
