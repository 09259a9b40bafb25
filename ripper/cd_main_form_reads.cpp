// The main window's reads of the drive: the table of a new disc, the speed probe of a device
// just chosen and the ISRC codes. Each runs on the drive worker and is shown when its end
// comes back to the GUI thread, so no handler waits for the drive. While a read goes on
// (busy_) the status poll rests and no handler touches the reader; a device chosen then is
// refused, and a close asked for then comes when the read has ended.
#include <memory>
#include <string>

#include "engine/busy_cursor.h"
#include "media/cd_reader.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/menus.h"
#include "platform/forms/timer.h"
#include "platform/vcl/exceptions.h"
#include "ripper/cd_main_form.h"
#include "ripper/drive_worker.h"
#include "ripper/isrc_dialog.h"
#include "ripper/track_lines.h"

namespace {

// What the worker read of a disc put in.
struct TDiscRead {
  bool Ready = false;
  bool CDText = false;
};

// The text of what a drive read threw.
std::string ErrorText(const std::exception_ptr& Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& E) {
    return E.what();
  }
}

}  // namespace

void TCDMainForm::BeginDriveWork() {
  busy_ = true;
  pollHeld_ = Timer1->GetEnabled();
  Timer1->SetEnabled(false);
}

void TCDMainForm::EndDriveWork() {
  busy_ = false;
  if (pollHeld_) Timer1->SetEnabled(true);
  pollHeld_ = false;
  if (closeRequested_) {
    Close();
    return;
  }
  if (deviceChangePending_) {
    deviceChangePending_ = false;
    DevComboChange();
  }
}

void TCDMainForm::Timer2Timer() {
  Timer2->SetEnabled(false);
  // The poll's first tick may still be reading the disc: the device follows that read.
  if (busy_)
    deviceChangePending_ = true;
  else
    DevComboChange();
}

void TCDMainForm::DevComboChange() {
  if (CDReader == nullptr) return;
  if (busy_) {
    DevCombo->SetItemIndex(CDReader->GetDeviceID());
    return;
  }
  try {
    // The device left keeps the kind it was given, for when it is chosen again and for the close.
    const std::int32_t Left = CDReader->GetDeviceID();
    if (Left >= 0 && Left < static_cast<std::int32_t>(defaults_.DeviceTypes.size()))
      defaults_.DeviceTypes[static_cast<std::size_t>(Left)] = static_cast<std::int32_t>(CDReader->GetDeviceType());
    CDReader->CloseDevice();
    isrcCodes_.fill({});
    const int Id = DevCombo->GetItemIndex();
    CDReader->SetDeviceID(Id);
    if (Id >= 0 && Id < static_cast<int>(defaults_.DeviceTypes.size()))
      CDReader->SetDeviceType(static_cast<TCDDeviceType>(defaults_.DeviceTypes[static_cast<std::size_t>(Id)]));
    CDReader->OpenDevice();
  } catch (const std::exception&) {
    // A device that can't be selected shows no tracks.
  }
  tocFailed_ = false;
  discId_ = -1;
  BeginDriveWork();
  ReadNewDisc([this](bool) {
    Repaint();
    ProbeSpeeds();
  });
}

void TCDMainForm::ProbeSpeeds() {
  SpeedCombo->Items().Clear();
  SpeedCombo->Items().Add("Detecting...");
  SpeedCombo->SetItemIndex(0);
  MMShowBusyCursor(true);
  auto Probed = std::make_shared<bool>(false);
  auto Isrc = std::make_shared<bool>(false);
  drive_.Run(
      [Reader = CDReader, Probed, Isrc] {
        try {
          Reader->DetectSpeeds();
          // The probe leaves the reader at the last speed it tried; the list shows "Default",
          // and a copy is to read at the default speed.
          Reader->SetSpeed(CDDA_SPEED_DEFAULT);
          *Probed = true;
        } catch (const std::exception&) {
          // Without a probe the list holds "Default" only.
        }
        *Isrc = Reader->ISRCSupported();
      },
      [this, Probed, Isrc](const std::exception_ptr& Error) {
        MMShowBusyCursor(false);
        if (*Probed) requestedSpeed_ = CDDA_SPEED_DEFAULT;
        SpeedCombo->Items().Clear();
        for (int I = 0; I < CDReader->Speeds().Count(); ++I)
          SpeedCombo->Items().AddObject(CDReader->Speeds().Strings(I), CDReader->Speeds().Objects(I));
        SpeedCombo->SetItemIndex(0);
        // A drive that can't say reads no codes.
        isrcSupported_ = !Error && *Isrc;
        miReadISRC->SetEnabled(isrcSupported_ && ListBox->Items().Count() > 0);
        EndDriveWork();
      });
}

void TCDMainForm::ReadNewDisc(std::function<void(bool Shown)> Then) {
  ResetTrackInfos();
  auto Read = std::make_shared<TDiscRead>();
  drive_.Run(
      [Reader = CDReader, Read, WithText = useCDText_] {
        Read->Ready = Reader->DeviceReady();
        if (!Read->Ready) return;
        if (!Reader->ReadTOC()) throw Exception("Unable to read CD directory");
        Read->CDText = WithText && Reader->ReadCDText();
      },
      [this, Read, Then = std::move(Then)](const std::exception_ptr& Error) {
        if (Error) {
          // Reported once; the disc is tried again when it has been taken out.
          tocFailed_ = true;
          discId_ = CDReader->GetDiscID();
          ReportError(ErrorText(Error));
          Then(false);
          return;
        }
        if (Read->Ready) {
          discId_ = CDReader->GetDiscID();
          cdTextValid_ = Read->CDText;
        }
        DisplayTOC();
        Then(true);
      });
}

void TCDMainForm::DisplayTOC() {
  ListBox->Items().Clear();
  if (CDReader == nullptr) return;
  const CDDA_CDTEXT_BLOCK* Text = cdTextValid_ ? CDReader->CDText().Block(0) : nullptr;
  editTitle->SetText(Text != nullptr ? DiscText(Text->Records[0].Fields[CDDA_CDTEXT_TITLE], CDDA_CDTEXT_FIELD_SIZE) : "");
  const int Count = CurrentTrackCount();
  for (int I = 0; I < Count; ++I) {
    CDDA_TOC_ENTRY Entry{};
    CDReader->Tracks().GetTrack(I, Entry);
    std::string Title, TextIsrc;
    if (Text != nullptr && I + 1 <= CDDA_MAX_TRACKS) {
      const CDDA_CDTEXT_RECORD& R = Text->Records[I + 1];
      Title = DiscText(R.Fields[CDDA_CDTEXT_TITLE], CDDA_CDTEXT_FIELD_SIZE);
      TextIsrc = DiscText(R.Fields[CDDA_CDTEXT_CODE], CDDA_CDTEXT_FIELD_SIZE);
    }
    ListBox->Items().Add(ComposeTrackLine(Entry, Title, TrackIsrc(cdTextValid_, TextIsrc, isrcCodes_[static_cast<std::size_t>(I)])));
  }
  if (Count > 0) {
    ListBox->SetItemIndex(0);
    ListBox->SetSelected(0, true);
  }
  SetCopyEnabled(ListBox->Items().Count() > 0 && ListBox->GetItemIndex() >= 0);
  miReadISRC->SetEnabled(isrcSupported_ && ListBox->Items().Count() > 0);
}

void TCDMainForm::ReadISRCCode1Click() {
  if (CDReader == nullptr || busy_) return;
  BeginDriveWork();
  isrcDialog_.reset(new TCDISRCDlg(this));
  isrcDialog_->SetProgress(0);
  isrcDialog_->ShowReading("Reading Track 1");
  isrcDialog_->Show();
  ReadIsrcFrom(0);
}

void TCDMainForm::ReadIsrcFrom(int Index) {
  const int Count = CurrentTrackCount();
  if (Index >= Count || isrcDialog_->GetCancelled() || closeRequested_) {
    isrcDialog_.reset();
    DisplayTOC();
    EndDriveWork();
    return;
  }
  auto Code = std::make_shared<std::string>();
  drive_.Run([Reader = CDReader, Index, Code] { *Code = Reader->ReadISRC(Index + 1); },
              [this, Index, Count, Code](const std::exception_ptr& Error) {
                if (Error) {
                  // The codes read so far are shown, the failure said.
                  isrcDialog_.reset();
                  DisplayTOC();
                  ReportError(ErrorText(Error));
                  EndDriveWork();
                  return;
                }
                isrcCodes_[static_cast<std::size_t>(Index)] = *Code;
                isrcDialog_->SetProgress((Index + 1) * 100 / Count);
                isrcDialog_->ShowReading("Reading Track " + std::to_string(Index + 2));
                ReadIsrcFrom(Index + 1);
              });
}
