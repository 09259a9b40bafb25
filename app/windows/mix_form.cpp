#include "app/windows/mix_form.h"

#include <algorithm>
#include <exception>

#include "app/logic/audio_chain.h"
#include "app/logic/source_file.h"
#include "engine/connector.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/hi_timer.h"
#include "engine/peak_detect.h"
#include "engine/ring_buffer.h"
#include "engine/text_format.h"
#include "engine/wave_in.h"
#include "engine/wave_mixer.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/custom_file.h"
#include "media/file_refusal.h"
#include "platform/forms/application.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form_building.h"
#include "platform/forms/graphics.h"

namespace {

// The mix without an end, in ms.
constexpr std::int64_t NoEndTime = 10000000000;

}  // namespace

TfMix::TfMix(TComponent* AOwner, TAudioChain& Chain) : TForm(AOwner), chain_(Chain) {
  SetUpDialog(*this, "fMix", "Play List", 420, 400);
  CreateControls();
  CreateAudioComponents();
  OnShow = [this](TObject*) { FormShow(); };
  // Any road that closes the chain's drivers stops a list that plays as its Stop does.
  chain_.AddRun(this, [this] { if (ListPlays()) EndRun(); });
}

void TfMix::CreateControls() {
  Header = Place<THeaderControl>(this, this, "Header", 8, 8, 396, 20);
  Header->AddSection("File", 267);
  Header->AddSection("Position", 66);
  // Wide enough for its caption and a "0:00.000" length.
  Header->AddSection("Length", 60);
  Header->OnSized = [this](TObject*, int, int) { HeaderSized(); };
  PlayListBox = Place<TListBox>(this, this, "PlayListBox", 8, 28, 396, 226);
  PlayListBox->SetStyle(TListBoxStyle::lbOwnerDrawFixed);
  PlayListBox->SetItemHeight(16);
  PlayListBox->SetEnabled(false);
  PlayListBox->OnDrawItem = [this](TControl*, int Index, const TRect& Rect, TOwnerDrawState) {
    PlayListBoxDrawItem(Index, Rect);
  };

  btnStart = PlaceButton(this, this, "btnStart", "Start", 8, 262, 64, 25, &TfMix::btnStartClick);
  btnStop = PlaceButton(this, this, "btnStop", "Stop", 78, 262, 64, 25, &TfMix::btnStopClick);
  btnFile = PlaceButton(this, this, "btnFile", "Add Mp3 or Wav File(s)...", 148, 262, 170, 25, &TfMix::btnFileClick);
  Button1 = PlaceButton(this, this, "Button1", "Clear List", 324, 262, 80, 25, &TfMix::Button1Click);

  Label1 = PlaceCaptioned<TLabel>(this, this, "Label1", "Position:", 8, 300, 50, 16);
  lblPosition = PlaceCaptioned<TLabel>(this, this, "lblPosition", "0:00:000", 62, 300, 80, 16);
  Label2 = PlaceCaptioned<TLabel>(this, this, "Label2", "Files: ", 250, 300, 34, 16);
  Label3 = PlaceCaptioned<TLabel>(this, this, "Label3", "0", 288, 300, 60, 16);

  RadioGroup1 = PlaceCaptioned<TRadioGroup>(this, this, "RadioGroup1", "  Cross over time  ", 8, 330, 404, 56);
  RadioGroup1->SetColumns(6);
  for (const char* Item : {"0 ms", "2 sec", "4 sec", "6 sec", "8 sec", "10 sec"}) RadioGroup1->Items().Add(Item);
  RadioGroup1->SetItemIndex(4);
  RadioGroup1->OnClick = [this](TObject*) { RadioGroup1Click(); };

  OpenDialog = new TOpenDialog(this);
  OpenDialog->SetName("OpenDialog");
  OpenDialog->SetFilter(
      "All Audio Files (*.wav;*.mp?;*.atx)|*.wav;*.mp2;*.mp3;*.atx|Wave Files (*.wav)|*.wav|MPEG Audio Files "
      "(*.mp?)|*.mp2;*.mp3;|Antex MPEG Files (*.atx)|*.atx");
  OpenDialog->SetOptions(OpenDialog->GetOptions() | ofAllowMultiSelect);
}

void TfMix::CreateAudioComponents() {
  WaveMixer = new TMMWaveMixer(this);
  WaveMixer->SetName("WaveMixer");
  AudioFile1 = new TMMAudioFile(this);
  AudioFile1->SetName("AudioFile1");
  AudioFile2 = new TMMAudioFile(this);
  AudioFile2->SetName("AudioFile2");
  TempFile = new TMMAudioFile(this);
  TempFile->SetName("TempFile");
  WaveMixer->SetPortInput(0, AudioFile1);
  WaveMixer->SetPortInput(1, AudioFile2);
  for (int Port = 0; Port < TMMWaveMixer::PortCount; ++Port) WaveMixer->SetPortLoop(Port, false);
  WaveMixer->OnClosePort = [this](TObject*, int Index) { WaveMixerClosePort(Index); };
  WaveMixer->OnPortDue = [this](TObject*, int Index) { return WaveMixerPortDue(Index); };
  WaveMixer->OnOpenPort = [this](TObject*, int Index) { WaveMixerOpenPort(Index); };

  Timer = new TMMHiTimer(this);
  Timer->SetName("Timer");
  Timer->SetInterval(100);
  Timer->SetOnTimer([this](TObject*) { TimerTimer(); });
}

void TfMix::BeforeDestruction() {
  // No close of a port reaches the window from here on, and the output device stops
  // before the mixer it pulls goes.
  WaveMixer->OnClosePort = nullptr;
  WaveMixer->OnPortDue = nullptr;
  WaveMixer->OnOpenPort = nullptr;
  chain_.RemoveRun(this);
  if (MixerInChain()) chain_.CloseDrivers();
  TForm::BeforeDestruction();
}

bool TfMix::MixerInChain() const { return chain_.MMRingBuffer1->GetInput() == WaveMixer; }

bool TfMix::ListPlays() const { return MixerInChain() && chain_.MMWaveOut1->IsStarted(); }

std::vector<TMixEntry> TfMix::Entries() const {
  std::lock_guard<std::mutex> Lock(timeLineLock_);
  return timeLine_.Entries();
}

int TfMix::PlayingIndex() const {
  std::lock_guard<std::mutex> Lock(timeLineLock_);
  return timeLine_.PlayingIndex();
}

int TfMix::NextIndex() const {
  std::lock_guard<std::mutex> Lock(timeLineLock_);
  return timeLine_.NextIndex();
}

std::int64_t TfMix::EndMark() const {
  std::lock_guard<std::mutex> Lock(timeLineLock_);
  return timeLine_.EndMark();
}

std::int64_t TfMix::Position() const {
  std::lock_guard<std::mutex> Lock(timeLineLock_);
  return timeLine_.Shown();
}

std::string TfMix::FileCountText() const { return std::to_string(Entries().size()); }

void TfMix::FormShow() { RadioGroup1Click(); }

void TfMix::RadioGroup1Click() { crossOver_ = CrossOverOfItem(RadioGroup1->GetItemIndex()); }

std::string TfMix::PlayRefusal(const std::string& Name) {
  return SourceRefusal(Name, [&] {
    TempFile->SetFileName(Name);
    const WAVEFORMATEX* Format = TempFile->GetWaveFormat();
    if (TempFile->IsEmpty() || !Format) return NoAudioReason(Name);
    if (WaveMixer->CanMixFormat(Format)) return std::string();
    if (Format->nChannels > 2)
      return ChannelsInWords(Format->nChannels) + ": only mono and stereo can be played in the play list";
    return SampleKindInWords(*Format) + " files can't be played in the play list";
  });
}

std::string TfMix::Measure(const std::string& Name, std::int32_t& Length, TFileState& State) {
  // Taken before the file is read: a change while it is read shows at the next meeting.
  const TFileState Before = FileStateOf(Name);
  if (std::string Refusal = PlayRefusal(Name); !Refusal.empty()) return Refusal;
  Length = static_cast<std::int32_t>(std::clamp<std::int64_t>(TempFile->GetLength(), 0, INT32_MAX));
  State = Before;
  return {};
}

void TfMix::btnFileClick() {
  // A file the list can't play whole is left out; the files left out are told in one box
  // once the others are in the list, each with its name and the reason.
  std::string Refused;
  if (OpenDialog->Execute()) {
    for (const std::string& Name : OpenDialog->GetFiles()) {
      std::int32_t Length = 0;
      TFileState State;
      if (const std::string Refusal = Measure(Name, Length, State); !Refusal.empty()) {
        Refused += (Refused.empty() ? "" : "\n") + Refusal;
        continue;
      }
      TMixEntry Entry;
      {
        std::lock_guard<std::mutex> Lock(timeLineLock_);
        Entry = timeLine_.Add(Name, Length, crossOver_, State);
      }
      PlayListBox->Items().Add(MixEntryRowText(Entry));
    }
  }
  Label3->SetCaption(FileCountText());
  if (!Refused.empty()) MessageDlg(Refused, TMsgDlgType::mtWarning, mbOK);
}

std::string TfMix::RowChange(int Index, std::string& Name) const {
  TFileState Measured;
  {
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    const TMixEntry& Entry = timeLine_.Entries()[static_cast<std::size_t>(Index)];
    Name = Entry.FileName;
    Measured = Entry.State;
  }
  return FileChangeReason(Name, Measured);
}

bool TfMix::RowUnchanged(int Index) const {
  std::string Name;
  return RowChange(Index, Name).empty();
}

bool TfMix::MeetRow(int Index, std::string& Refused) {
  FORMS_GUI_ONLY();
  std::string Name;
  const std::string Change = RowChange(Index, Name);
  if (Change.empty()) return true;
  std::int32_t Length = 0;
  TFileState State;
  // Gone since it was added: the box says so, not that it never was.
  const std::string Refusal = NameIsOnDisk(Name) ? Measure(Name, Length, State) : FileRefusalText(Name, Change);
  if (Refusal.empty()) {
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    timeLine_.Retake(Index, Length, State);
    return true;
  }
  Refused += (Refused.empty() ? "" : "\n") + Refusal;
  return false;
}

void TfMix::LoadPort(int Port, const TMixEntry& Entry) {
  FORMS_GUI_ONLY();
  // The port is closed: the mixer reaches its file only after the finished mark is cleared.
  PortFile(Port)->SetFileName(Entry.FileName);
  WaveMixer->SetStartTime(Port, Entry.Start);
  WaveMixer->SetPortClosed(Port, false);
}

int TfMix::LoadRow(int Port, int Row, std::string& Told) {
  FORMS_GUI_ONLY();
  while (Row >= 0) {
    if (MeetRow(Row, Told)) {
      try {
        LoadPort(Port, Entries()[static_cast<std::size_t>(Row)]);
        return Row;
      } catch (const std::exception& E) {
        // Changed again between the look and the load: the reader's words name it.
        Told += (Told.empty() ? "" : "\n") + std::string(E.what());
        PortFile(Port)->SetFileName("");
      }
    }
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    Row = timeLine_.LeaveOut(Row);
  }
  return -1;
}

void TfMix::FollowTimeLine() {
  FORMS_GUI_ONLY();
  struct TMarks {
    std::array<std::int64_t, TMixTimeLine::FilePorts> Starts{-1, -1};
    bool Ends = false;
    std::int64_t End = 0;
    bool operator==(const TMarks&) const = default;
  };
  const auto Read = [this] {
    TMarks Marks;
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    bool PortLeftEmpty = false;
    for (int Port = 0; Port < TMixTimeLine::FilePorts; ++Port) {
      const int Row = timeLine_.PortEntry(Port);
      PortLeftEmpty = PortLeftEmpty || Row < 0;
      // A port whose refill is still to come holds the row before: it must not move.
      if (Row >= 0 && !timeLine_.RefillPending(Port))
        Marks.Starts[Port] = timeLine_.Entries()[static_cast<std::size_t>(Row)].Start;
    }
    // The end is the mixer's once a port found the list used up.
    Marks.Ends = PortLeftEmpty && timeLine_.UsedUp();
    Marks.End = timeLine_.EndMark();
    return Marks;
  };
  // The wait for the mixer's lock serves the GUI queue, where a newer call may run and set
  // newer marks: these are set again until what was set is what the time line holds.
  for (TMarks Marks = Read(), Set;; Set = Marks, Marks = Read()) {
    if (Marks == Set) break;
    // The mixer moves only a start that changed.
    for (int Port = 0; Port < TMixTimeLine::FilePorts; ++Port)
      if (Marks.Starts[Port] >= 0) WaveMixer->SetStartTime(Port, Marks.Starts[Port]);
    if (Marks.Ends) WaveMixer->SetEndTime(Marks.End);
  }
}

void TfMix::btnStartClick() {
  if (!chain_.PlugInFree()) return;
  // The closes of stopping the old run are no ends of files.
  {
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    timeLine_.Stop();
  }
  // Nothing may pull through the chain while it is rewired and its ports are loaded.
  chain_.CloseDrivers();
  // The rows whose files can't be played any more sit out this run, named in one box.
  std::string Refused;
  std::vector<bool> LeftOut;
  const auto Rows = static_cast<int>(Entries().size());
  for (int Row = 0; Row < Rows; ++Row) LeftOut.push_back(!MeetRow(Row, Refused));
  std::array<int, TMixTimeLine::FilePorts> Loads{};
  std::vector<TMixEntry> List;
  {
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    Loads = timeLine_.Start(LeftOut);
    List = timeLine_.Entries();
  }
  // The run has no end until its list is used up; an earlier run's end would cut it short.
  WaveMixer->SetEndTime(NoEndTime);
  for (int Port = 0; Port < TMixTimeLine::FilePorts; ++Port) {
    // A file of an earlier run must not play in a port this list leaves empty.
    if (Loads[Port] < 0 || (Loads[Port] = LoadRow(Port, Loads[Port], Refused)) < 0)
      PortFile(Port)->SetFileName("");
  }
  const bool AnyRow = Loads[0] >= 0 || Loads[1] >= 0;
  if (AnyRow) PlayListBox->SetItemIndex(PlayingIndex());
  // The read-outs start again with the run.
  Label3->SetCaption(FileCountText());
  ShowPosition(0);
  PlayListBox->Invalidate();

  // A list whose every row sat out has nothing to play.
  std::string Failure;
  if (AnyRow || List.empty()) {
    try {
      chain_.WireMixPlay(WaveMixer);
      chain_.StartOutput();
    } catch (const std::exception& E) {
      // Nothing plays: the run is over before it began, what opened closes, and the user
      // is told why.
      Failure = MixStartFailedText(E.what());
      chain_.CloseDrivers();
      EndRun();
    }
  }
  if (!Failure.empty())
    MessageDlg(Refused.empty() ? Failure : Refused + "\n" + Failure, TMsgDlgType::mtError, mbOK);
  else if (!Refused.empty())
    MessageDlg(Refused, TMsgDlgType::mtWarning, mbOK);
}

void TfMix::btnStopClick() {
  // A list that plays ends through the chain's close, which ends it here (EndRun).
  if (ListPlays())
    chain_.CloseDrivers();
  else
    EndRun();
}

void TfMix::EndRun() {
  {
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    timeLine_.Stop();
  }
  Label3->SetCaption(FileCountText());
}

void TfMix::Button1Click() {
  {
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    timeLine_.Clear();
  }
  // The ports close under the mixer's lock before their files go: while the list plays the
  // output's thread closes a port whose file ends, and would close it a second time.
  for (int Port = 0; Port < TMixTimeLine::FilePorts; ++Port) WaveMixer->SetPortClosed(Port, true);
  AudioFile2->SetFileName("");
  AudioFile1->SetFileName("");
  WaveMixer->RewindMix();
  WaveMixer->SetStartTime(0, 0);
  WaveMixer->SetStartTime(1, 0);
  WaveMixer->SetEndTime(NoEndTime);
  Label3->SetCaption("0");
  PlayListBox->Items().Clear();
}

void TfMix::WaveMixerClosePort(int Index) {
  std::optional<TMixTimeLine::TClosed> Closed;
  // A row that did not open at its turn has not played: it stays due in its port.
  const bool TurnFailed = WaveMixer->PortOpenFailed(Index);
  {
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    if (TurnFailed) {
      if (!timeLine_.PortFailed(Index)) return;
      turnFailed_[static_cast<std::size_t>(Index)] = true;
      turnFailure_[static_cast<std::size_t>(Index)] = WaveMixer->PortFailure(Index);
    } else {
      Closed = timeLine_.PortClosed(Index);
      if (!Closed) return;
    }
  }
  // The list is used up: the mix ends with the last file, exactly, so this can't wait for
  // the GUI thread.
  if (Closed && Closed->Entry < 0) WaveMixer->SetEndTime(Closed->EndMark);
  poster_.Post([this] { PortsClosed(); });
}

void TfMix::WaveMixerOpenPort(int Index) {
  // A port that never opened reports its open with its close: it played nothing.
  if (WaveMixer->PortOpenFailed(Index)) return;
  // The mix is at the pull that brought the port's first data. A row loaded past its start
  // (met anew at its turn, or moved behind the mix by a row left out before it) starts here,
  // not where the time line had it: the rows after it follow it from here, a millisecond late
  // rather than early, so no two rows sound over each other.
  const std::int64_t Now = WaveMixer->GetMixTime();
  {
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    const int Row = timeLine_.PortEntry(Index);
    if (Row < 0 || timeLine_.Entries()[static_cast<std::size_t>(Row)].Start >= Now) return;
    timeLine_.StartNoEarlier(Row, Now + 1);
  }
  // The row after it waiting in the other port, and an end already set, follow on the GUI
  // thread: at least the row's length away.
  poster_.Post([this] { FollowTimeLine(); });
}

bool TfMix::WaveMixerPortDue(int Index) {
  std::lock_guard<std::mutex> Lock(timeLineLock_);
  const int Row = timeLine_.PortEntry(Index);
  if (Row < 0) return true;
  const TMixEntry& Entry = timeLine_.Entries()[static_cast<std::size_t>(Row)];
  // A stat, no more, on the audio path; what else changed the reader's open checks.
  return FileStateOf(Entry.FileName).Size == Entry.State.Size;
}

void TfMix::PortsClosed() {
  FORMS_GUI_ONLY();
  std::array<int, TMixTimeLine::FilePorts> Refill{};
  std::array<bool, TMixTimeLine::FilePorts> TurnFailed{};
  std::array<std::exception_ptr, TMixTimeLine::FilePorts> TurnFailure{};
  {
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    for (int Port = 0; Port < TMixTimeLine::FilePorts; ++Port) {
      Refill[Port] = timeLine_.TakeRefill(Port);
      TurnFailed[Port] = std::exchange(turnFailed_[Port], false);
      TurnFailure[Port] = std::exchange(turnFailure_[Port], nullptr);
    }
  }
  // What the user is told waits until the list's own work is done: a box's wait would keep
  // the next rows from their ports, and the counter from its place.
  std::string Told;
  for (int Port = 0; Port < TMixTimeLine::FilePorts; ++Port) {
    // Taken before the port's file is replaced, which forgets it.
    if (const std::string Change = TakePlayChange(*PortFile(Port)); !Change.empty())
      Told += (Told.empty() ? "" : "\n") + Change;
    int Row = Refill[Port];
    if (Row < 0) continue;
    // A row that did not open at its turn although its file is as it was measured can't be
    // opened, met anew or not: it sits out the run, in its reader's words.
    if (TurnFailed[Port] && TurnFailure[Port] && RowUnchanged(Row)) {
      try {
        std::rethrow_exception(TurnFailure[Port]);
      } catch (const std::exception& E) {
        Told += (Told.empty() ? "" : "\n") + std::string(E.what());
      }
      std::lock_guard<std::mutex> Lock(timeLineLock_);
      Row = timeLine_.LeaveOut(Row);
    }
    // A row that can't be played any more gives its port to the next row of the run.
    LoadRow(Port, Row, Told);
  }
  FollowTimeLine();
  int Shown = -1;
  {
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    Shown = timeLine_.TakeShown();
  }
  if (Shown > 0) Label3->SetCaption(FileCountText() + " / " + std::to_string(Shown));
  PlayListBox->Invalidate();
  if (!Told.empty()) MessageDlg(Told, TMsgDlgType::mtWarning, mbOK);
}

void TfMix::ShowPosition(std::int64_t Ms) {
  lblPosition->SetCaption(MillisecondsToTextLoHi(static_cast<std::uint32_t>(Ms),
                                                 static_cast<std::uint32_t>(static_cast<std::uint64_t>(Ms) >> 32), false));
}

void TfMix::TimerTimer() {
  FORMS_GUI_ONLY();
  // The output's count is the time played only while it plays the mix: a stop resets it.
  const bool Playing = ListPlays();
  const std::int64_t Played = Playing ? chain_.MMWaveOut1->GetPosition() : 0;
  const bool Ended = !Playing && WaveMixer->GetMixEnded();
  std::int64_t Shown = 0;
  int ShownRow = 0;
  {
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    Shown = Playing ? timeLine_.ShowPlayed(Played) : Ended ? timeLine_.ShowEnd() : timeLine_.Shown();
    ShownRow = timeLine_.ShownRow();
  }
  ShowPosition(Shown);
  const int Rows = PlayListBox->Items().Count();
  if (Rows == 0) return;
  // The row that plays, or after the run the last row that played.
  const int Row = std::clamp(ShownRow, 0, Rows - 1);
  if (PlayListBox->GetItemIndex() != Row) PlayListBox->SetItemIndex(Row);
}

void TfMix::PlayListBoxDrawItem(int Index, const TRect& Rect) {
  TMixEntry Entry;
  {
    std::lock_guard<std::mutex> Lock(timeLineLock_);
    if (Index < 0 || Index >= static_cast<int>(timeLine_.Entries().size())) return;
    Entry = timeLine_.Entries()[static_cast<std::size_t>(Index)];
  }
  TCanvas* Canvas = PlayListBox->GetCanvas();
  const auto Cells = MixEntryCells(Entry);
  int Left = Rect.Left;
  for (int Column = 0; Column < static_cast<int>(Cells.size()) && Column < Header->SectionCount(); ++Column) {
    const TRect Cell{Left, Rect.Top, Left + Header->SectionWidth(Column), Rect.Bottom};
    Canvas->TextRect(Cell, Cell.Left + 2, Cell.Top + 1, Cells[static_cast<std::size_t>(Column)]);
    Left = Cell.Right;
  }
}

void TfMix::HeaderSized() { PlayListBox->Invalidate(); }
