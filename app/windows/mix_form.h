#pragma once
// TfMix, "Play List": plays a list of WAV and MPEG files one after another through the
// main window's plug-in, equalizer and output device, consecutive files overlapping by the
// cross-over time. Two audio files feed ports 0 and 1 of the wave mixer; while one plays,
// the other is refilled with the next file of the list at its start on the time line.
//
// Threads: the handlers, the timer and every change of a control run on the GUI thread
// (checked in builds with assertions). The mixer reports a finished port
// (WaveMixerClosePort) on the thread that pulls the mix, with its lock held: there only the
// time line is consulted and, when the list is used up, the mix's end time set. Loading
// the next file and every window change are posted to the GUI thread (PortsClosed), which
// has until the next file's start: the time line leaves at least one file length minus the
// cross-over. The time line is shared by the two threads under timeLineLock_, which is
// never held while the mixer is called.
//
// The list plays its rows' files as they are now: Start, and each row's turn, meets the
// row's file (MeetRow). A row waits in its port from its load until the mix reaches it, so
// at its turn the mixer asks again (WaveMixerPortDue, a look at the file's size on the
// pulling thread) and the file's reader checks its layout as it opens: a row that does not
// open there is met anew on the GUI thread (PortsClosed) and starts at once, taken afresh,
// or gives its port to the next row. A box never holds up the list: Start shows its box
// once the output plays, and PortsClosed once the next rows are loaded and the counter is
// set, so rows play in their time while the user reads it.

#include <array>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "app/logic/mix_time_line.h"
#include "platform/forms/form.h"
#include "platform/win/messages.h"

class TButton;
class TAudioChain;
class THeaderControl;
class TLabel;
class TListBox;
class TMMAudioFile;
class TMMHiTimer;
class TMMWaveMixer;
class TOpenDialog;
class TRadioGroup;

// The list's Start could not start the chain (the output, the plug-in, ...).
inline std::string MixStartFailedText(const std::string& Reason) { return "The play list can't start: " + Reason; }

class TfMix : public TForm {
 public:
  // Main: the window whose chain the mix runs through.
  // Plays its list through Chain.
  TfMix(TComponent* AOwner, TAudioChain& Chain);
  std::string ClassName() const override { return "TfMix"; }

  // --- Audio components ---------------------------------------------------------------
  TMMWaveMixer* WaveMixer;
  TMMAudioFile* AudioFile1;
  TMMAudioFile* AudioFile2;
  TMMAudioFile* TempFile;  // measures the length of a file being added
  TMMHiTimer* Timer;

  // --- Controls -----------------------------------------------------------------------
  THeaderControl* Header;
  TListBox* PlayListBox;
  TButton* btnStart;
  TButton* btnStop;
  TButton* btnFile;
  TButton* Button1;  // "Clear List"
  TLabel* Label1;    // "Position:"
  TLabel* lblPosition;
  TLabel* Label2;    // "Files: "
  TLabel* Label3;
  TRadioGroup* RadioGroup1;
  TOpenDialog* OpenDialog;

  // --- Handlers (GUI thread) ----------------------------------------------------------
  void FormShow();
  void RadioGroup1Click();
  void btnFileClick();
  void btnStartClick();
  void btnStopClick();
  void Button1Click();  // clears the list
  void TimerTimer();
  void PlayListBoxDrawItem(int Index, const TRect& Rect);
  void HeaderSized();

  // The mixer's close notice: any thread, the mixer's lock held.
  void WaveMixerClosePort(int Index);
  // Port Index gave its first data: the pulling thread, the mixer's lock held.
  void WaveMixerOpenPort(int Index);
  // The mix reached port Index's start: the pulling thread, the mixer's lock held. False
  // when the row's file is gone or no longer of the size it was measured at: its length must
  // be measured anew first.
  bool WaveMixerPortDue(int Index);

  // --- State ----------------------------------------------------------------------------
  std::int32_t CrossOver() const { return crossOver_; }
  // Copies, taken under the time line's lock.
  std::vector<TMixEntry> Entries() const;
  int PlayingIndex() const;
  int NextIndex() const;
  std::int64_t EndMark() const;
  // What "Position" shows, in ms.
  std::int64_t Position() const;

 protected:
  void BeforeDestruction() override;

 private:
  void CreateControls();
  void CreateAudioComponents();
  // GUI thread: carries out what finished ports left (refills, the counter).
  void PortsClosed();
  // GUI thread: Entry's file into file port Port at its start on the time line.
  void LoadPort(int Port, const TMixEntry& Entry);
  // GUI thread, during a run: row Row of the time line met and loaded into Port; a row that
  // can't be played any more, or whose file does not load, gives the port to the next row of
  // the run, its reason added to Told. The row loaded, or -1 when the list is used up.
  int LoadRow(int Port, int Row, std::string& Told);
  // GUI thread: rows laid out anew move the rows waiting in their ports, and a list used up
  // ends with its last row.
  void FollowTimeLine();
  TMMAudioFile* PortFile(int Port) const { return Port == 0 ? AudioFile1 : AudioFile2; }
  // Ms as the "Position" read-out shows it.
  void ShowPosition(std::int64_t Ms);
  // The number of files in the list.
  std::string FileCountText() const;
  // Why the list can't play Name whole (naming it), or empty when it takes it; TempFile
  // holds it then.
  std::string PlayRefusal(const std::string& Name);
  // Name measured as the list takes a file: its length and its state, or why it can't be
  // played (naming it; Length and State untouched then).
  std::string Measure(const std::string& Name, std::int32_t& Length, TFileState& State);
  // The file of row Index as it is now. As it was measured: true. Changed since: taken afresh
  // as an add takes it (the time line gets its new length) and true; or it can't be played
  // any more, in the add's words or because it is no longer there: its refusal is added to
  // Refused, a line each, and false.
  bool MeetRow(int Index, std::string& Refused);
  // Why row Index's file is no longer as it was measured (FileChangeReason; empty: it is), and
  // its name.
  std::string RowChange(int Index, std::string& Name) const;
  bool RowUnchanged(int Index) const;
  // True while the main window's chain starts at the mixer.
  bool MixerInChain() const;
  // The list plays: the chain's output pulls the mixer.
  bool ListPlays() const;
  // The run ends as Stop leaves it: counter and position at rest.
  void EndRun();

  TAudioChain& chain_;
  std::int32_t crossOver_ = 8000;
  mutable std::mutex timeLineLock_;
  // The mixer's thread hands a closed port to the GUI thread through it.
  TMainThreadPoster poster_;
  TMixTimeLine timeLine_;
  // Per port, under timeLineLock_: its row did not open at its turn, and what its reader raised.
  std::array<bool, TMixTimeLine::FilePorts> turnFailed_{};
  std::array<std::exception_ptr, TMixTimeLine::FilePorts> turnFailure_{};
};
