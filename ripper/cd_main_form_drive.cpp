// The main window's status poll and its play controls on the drive.
#include <cstdio>

#include "media/cd_reader.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/menus.h"
#include "ripper/cd_main_form.h"
#include "ripper/drive_controls.h"
#include "ripper/track_lines.h"

// On each poll tick the controls follow the drive's state, a disc that has gone clears the list,
// and a new disc is read. Nothing happens while drive work runs.
void TCDMainForm::Timer1Timer() {
  if (CDReader == nullptr || busy_) return;
  try {
    // The controls depend on the device status, on whether the list has lines and on ISRC support.
    const TDriveControls C = DriveControlsFor(CDReader->GetDeviceStatus(), ListBox->Items().Count() > 0, isrcSupported_);
    miReadISRC->SetEnabled(C.Isrc);
    SetCopyEnabled(C.Copy);
    btnPlay->SetEnabled(C.Play);
    btnPrev->SetEnabled(C.PrevNextStop);
    btnNext->SetEnabled(C.PrevNextStop);
    btnStop->SetEnabled(C.PrevNextStop);
    btnEject->SetEnabled(C.Eject);

    if (const std::int32_t NotReady = CDReader->DeviceReadyCode()) {
      // A drive without a disc is the usual case; anything else (a damaged image) says what.
      const bool NoDisc = NotReady == CDDA_ERR_NOT_READY || NotReady == CDDA_ERR_NO_DEVICE;
      StatusBar->SetPanelText(0, NoDisc ? "no CD Inserted" : CDReader->GetErrorText(NotReady));
      // discId_ of -1 means no disc is shown, so the list is reset once per removal, not on every
      // tick.
      if (discId_ != -1) {
        discId_ = -1;
        ResetTrackInfos();
      }
      // Clearing the flag lets the next disc's table be read again even if this one failed.
      tocFailed_ = false;
      StatusBar->SetPanelText(1, "");
      StatusBar->SetPanelText(2, "");
      return;
    }
    if (!tocFailed_) StatusBar->SetPanelText(0, "CD Inserted");
    // The disc ID differs from the one shown, so a read starts. BeginDriveWork sets busy_, and
    // later ticks return at once until EndDriveWork runs in the callback.
    if (!tocFailed_ && CDReader->GetDiscID() != discId_) {
      // The play state follows once the new disc is shown.
      BeginDriveWork();
      ReadNewDisc([this](bool Shown) {
        // An error here is reported, but EndDriveWork still runs; otherwise busy_ would stay set
        // and the poll would stop for good.
        try {
          if (Shown) ShowPlayState();
        } catch (const std::exception& Error) {
          ReportError(Error.what());
        }
        EndDriveWork();
      });
      return;
    }
    ShowPlayState();
  } catch (const std::exception& Error) {
    ReportError(Error.what());
  }
}

void TCDMainForm::ShowPlayState() {
  StatusBar->SetPanelText(1, "Playtime: " + FramesToTimeStr(CDReader->GetPosition(), false));
  const std::int32_t Track = CDReader->GetCurrentTrack();
  char Text[32];
  // "%.2d" pads to two digits: track 3 shows as "Track: 03".
  std::snprintf(Text, sizeof Text, "Track: %.2d", Track);
  std::string Panel = Text;
  // Track indexes Records directly, so it is first checked against 1 to CDDA_MAX_TRACKS.
  if (cdTextValid_ && Track >= 1 && Track <= CDDA_MAX_TRACKS) {
    if (const CDDA_CDTEXT_BLOCK* Block = CDReader->CDText().Block(0)) {
      const std::string Title = DiscText(Block->Records[Track].Fields[CDDA_CDTEXT_TITLE], CDDA_CDTEXT_FIELD_SIZE);
      if (!Title.empty()) Panel = Title + " - " + Text;
    }
  }
  // The panel is written only when its text changes.
  if (StatusBar->PanelText(2) != Panel) StatusBar->SetPanelText(2, Panel);
}

void TCDMainForm::PlayClick() {
  if (CDReader == nullptr || busy_ || !btnPlay->GetEnabled()) return;
  std::vector<TPlayLine> Lines;
  for (int I = 0; I < ListBox->Items().Count(); ++I) {
    CDDA_TOC_ENTRY Entry{};
    // Lines are collected only up to the first one without a table entry.
    if (!GetEntry(I, Entry)) break;
    Lines.push_back({ListBox->GetSelected(I), Entry.Kind == CDDA_TRACK_AUDIO, Entry.Start, Entry.Length});
  }
  const std::optional<TPlayRange> Run = PlayRun(Lines);
  if (!Run) {
    MessageDlg("No Audio Track selected !", TMsgDlgType::mtInformation, mbOK);
    return;
  }
  CDReader->PlayAudio(Run->StartMsf, Run->LengthMsf);
}

void TCDMainForm::PlayEntry(int Index) {
  CDDA_TOC_ENTRY Entry{};
  if (GetEntry(Index, Entry)) CDReader->PlayAudio(Entry.Start, Entry.Length);
}

std::vector<bool> TCDMainForm::AudioEntries() const {
  std::vector<bool> Audio;
  CDDA_TOC_ENTRY Entry{};
  for (int I = 0; I < CurrentTrackCount() && GetEntry(I, Entry); ++I) Audio.push_back(Entry.Kind == CDDA_TRACK_AUDIO);
  return Audio;
}

void TCDMainForm::PrevClick() {
  if (CDReader == nullptr || busy_) return;
  // PlayEntry ignores an index outside the table, since GetEntry then fails.
  PlayEntry(PrevTrackIndex(CDReader->GetCurrentTrack(), AudioEntries()));
}

void TCDMainForm::NextClick() {
  if (CDReader == nullptr || busy_) return;
  PlayEntry(NextTrackIndex(CDReader->GetCurrentTrack(), AudioEntries()));
}

void TCDMainForm::StopClick() {
  if (CDReader != nullptr && !busy_) CDReader->StopAudio();
}

void TCDMainForm::EjectClick() {
  // The argument is true only when the status is TrayOpenState, so the one button works in both
  // directions.
  if (CDReader != nullptr && !busy_) CDReader->LoadMedia(CDReader->GetDeviceStatus() == TrayOpenState);
}
