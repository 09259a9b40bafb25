// Copying tracks of the test disc through the main window and the copy dialog, driven as
// a user would: the files that come out, the log, and the ends a copy may come to.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "engine/trigger.h"
#include "engine/conversion_fixture.h"
#include "engine/registry_values.h"
#include "media/file_size_limit.h"
#include "outside/include/cdda_api.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/timer.h"
#include "ripper/copy_dialog.h"
#include "ripper/copy_progress.h"
#include "ripper/ripper_window_fixture.h"

namespace {

using rippertest::ReadWav;
using rippertest::RipperWindow;

std::vector<std::string> LogOf(TForm& Dialog) {
  auto* Memo = FindControl<TMemo>(&Dialog, "Messages");
  std::vector<std::string> Lines;
  for (int I = 0; I < Memo->Lines().Count(); ++I) Lines.push_back(Memo->Lines().Strings(I));
  return Lines;
}

std::vector<BYTE> CdFormat() { return convtest::Pcm(16, 2, 44100); }

class RipperCopy : public RipperWindow {
 protected:
  std::set<std::string> OutNames() const {
    std::set<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(OutFolder())) Names.insert(E.path().filename().string());
    return Names;
  }

  // Copies the lines selected now into OutFile("Album.wav") (or Target); During runs while
  // the copy dialog is up (after its first 100 ms); the dialog is closed with its button
  // once it reads "Close", unless it closed itself. The dialog's log.
  std::vector<std::string> Copy(const std::function<void(TForm&)>& During = {}, const std::string& Target = {}) {
    std::vector<std::string> Log;
    Env.Dialogs.ExpectFile(std::vector<std::string>{Target.empty() ? OutFile("Album.wav") : Target});
    Env.Modal.Script("CopyDlg", [&](TForm& Dialog) {
      formstest::FormDriver D(&Dialog);
      EXPECT_FALSE(Form->GetPollTimer()->GetEnabled()) << "the poll rests during a copy";
      Env.Advance(100);
      if (During) During(Dialog);
      EXPECT_TRUE(PumpUntil([&] { return D.Caption("btnAbort") == "Close" || Dialog.GetModalResult() != mrNone; }))
          << "the copy did not end";
      Log = LogOf(Dialog);
      if (Dialog.GetModalResult() == mrNone) D.Click("btnAbort");
    });
    Driver->Click("CopyBtn");
    return Log;
  }
};

TEST_F(RipperCopy, TracksTwoFiveAndSevenComeOutByteForByteInTheDefaultFormat) {
  Open();
  ASSERT_EQ(List()->Items().Count(), 8);
  SelectLines({1, 4, 6});
  const std::vector<std::string> Log = Copy();
  EXPECT_EQ(Log, (std::vector<std::string>{"Copying Track 02", "Copying Track 05", "Copying Track 07",
                                           "Copy completed without any errors."}));
  ASSERT_EQ(Env.Dialogs.FileRequests().size(), 1u);
  EXPECT_EQ(Env.Dialogs.FileRequests()[0].FileName, "Track");
  EXPECT_EQ(Env.Dialogs.FileRequests()[0].DefaultExt, "wav");

  std::vector<std::string> Files;
  for (const auto& E : std::filesystem::directory_iterator(OutFolder())) Files.push_back(E.path().filename().string());
  std::sort(Files.begin(), Files.end());
  EXPECT_EQ(Files, (std::vector<std::string>{"Album02.wav", "Album05.wav", "Album07.wav"}));
  for (int Track : {1, 4, 6}) {
    const auto W = ReadWav(OutFile(("Album0" + std::to_string(Track + 1) + ".wav").c_str()));
    ASSERT_TRUE(W.Valid) << Track;
    const std::vector<BYTE> Cd = CdFormat();
    ASSERT_GE(W.Format.size(), 16u);
    EXPECT_TRUE(std::equal(Cd.begin(), Cd.begin() + 16, W.Format.begin())) << "44.1 kHz 16-bit stereo PCM";
    EXPECT_TRUE(W.Data == Slice(Track)) << "track " << Track + 1 << ": " << W.Data.size() << " bytes";
  }
  EXPECT_TRUE(Form->GetPollTimer()->GetEnabled()) << "the poll runs again";
  EXPECT_TRUE(Env.Clock.IsRunning(Form->GetPollTimer()));
  EXPECT_FALSE(Form->GetReader()->GetMediaLocked());
  const char Letter = Form->GetReader()->Devices()[Form->GetReader()->GetDeviceID()].DriveLetter;
  EXPECT_EQ(CDDrives().Lock(Letter), 1) << "the drive is unlocked";
  CDDrives().Unlock(Letter);
  EXPECT_FALSE(Form->GetTrigger()->IsOpen());
}

TEST_F(RipperCopy, ChosenFormatsComeOutAsTheConversionLayerMakesThem) {
  Open();
  const std::vector<std::vector<BYTE>> Formats = {convtest::Pcm(16, 1, 22050),
                                                  convtest::Codec(WAVE_FORMAT_IMA_ADPCM, 2, 44100)};
  for (const std::vector<BYTE>& Format : Formats) {
    SCOPED_TRACE(reinterpret_cast<const WAVEFORMATEX*>(Format.data())->wFormatTag);
    ASSERT_FALSE(Format.empty());
    SetAcmFormatChooser([&](const ACMFORMATCHOOSE&) { return std::optional<std::vector<BYTE>>(Format); });
    Driver->ClickMenu("SelectWaveformat1");
    std::filesystem::remove_all(OutFolder());
    std::filesystem::create_directory(OutFolder());
    SelectLines({1, 4, 6});
    const std::vector<std::string> Log = Copy();
    EXPECT_EQ(Log.back(), "Copy completed without any errors.");
    for (int Track : {1, 4, 6}) {
      const auto W = ReadWav(OutFile(("Album0" + std::to_string(Track + 1) + ".wav").c_str()));
      ASSERT_TRUE(W.Valid) << Track;
      // A PCM record is written without its size field.
      const std::size_t Compared = std::min(Format.size(), W.Format.size());
      ASSERT_GE(Compared, 16u);
      EXPECT_TRUE(std::equal(Format.begin(), Format.begin() + static_cast<std::ptrdiff_t>(Compared), W.Format.begin()))
          << "the file's format is the one chosen";
      const convtest::TDirect Direct = convtest::ConvertDirect(CdFormat(), Format, Slice(Track), 8192);
      ASSERT_TRUE(Direct.Built);
      EXPECT_TRUE(W.Data == Direct.Output) << "track " << Track + 1 << ": " << W.Data.size() << " of "
                                           << Direct.Output.size() << " bytes";
    }
  }
}

TEST_F(RipperCopy, CancelInTheSecondOfThreeTracksKeepsWhatWasCopiedAndNothingOfTheCutTrack) {
  Open();
  SelectLines({1, 4, 6});
  Hooks.TestSetReadDelay(15000);
  Env.MessageBoxes.Expect("Copyprocess terminated by user!");
  const std::vector<std::string> Log = Copy([&](TForm& Dialog) {
    ASSERT_TRUE(PumpUntil([&] {
      const TMMCDReader& R = *Form->GetReader();
      return LogOf(Dialog).size() >= 2 && R.GetCurrentFrame() - R.GetStartFrame() > 20;
    }));
    // A picture of the dialog in the middle of its second track.
    Env.Advance(70);
    EXPECT_TRUE(ripperscene::Grab(&Dialog).save(
        QString::fromStdString((rippertest::PictureFolder() / "copy-dialog.png").string())));
    EXPECT_NE(FindControl<TLabel>(&Dialog, "lblPercent1")->GetCaption(), "0.0 %");
    formstest::FormDriver(&Dialog).Click("btnAbort");
  });
  Hooks.TestSetReadDelay(0);
  EXPECT_EQ(Log, (std::vector<std::string>{"Copying Track 02", "Copying Track 05",
                                           OutFile("Album05.wav") + " was not written: the copy was cancelled.",
                                           "Copyprocess terminated by user!"}));
  const auto First = ReadWav(OutFile("Album02.wav"));
  ASSERT_TRUE(First.Valid);
  EXPECT_TRUE(First.Data == Slice(1));
  EXPECT_EQ(OutNames(), std::set<std::string>{"Album02.wav"}) << "the cut track leaves no file";
  EXPECT_FALSE(std::filesystem::exists(OutFile("Album07.wav")));

  // A new copy works.
  SelectLines({6});
  EXPECT_EQ(Copy().back(), "Copy completed without any errors.");
  EXPECT_TRUE(ReadWav(OutFile("Album07.wav")).Data == Slice(6));
}

TEST_F(RipperCopy, AFullDiskEndsTheCopyAndLeavesNoFileOfTheCutTrack) {
  Open();
  SelectLines({4, 6});
  Env.MessageBoxes.Expect("Error writing wave file.");
  std::vector<std::string> Log;
  {
    // Room for a few of the 0.2 s buffers of track 5 (the sink asks for its I/O buffer
    // and a margin beyond each buffer).
    filelimit::TFileSizeLimit Limit(140000);
    Log = Copy();
  }
  EXPECT_EQ(Log, (std::vector<std::string>{"Copying Track 05", "Can't write to file, disk full ?",
                                           OutFile("Album05.wav") + " was not written: the copy did not complete.",
                                           "There where Errors, copy not completed."}));
  EXPECT_TRUE(OutNames().empty());
  EXPECT_FALSE(Form->GetReader()->GetMediaLocked());
  EXPECT_TRUE(Form->GetPollTimer()->GetEnabled());
}

TEST_F(RipperCopy, AReadErrorMidTrackIsReportedOnceAndLogged) {
  Open();
  SelectLines({1, 4});
  // A frame in the middle of track 5.
  Hooks.TestFailRead(Image.Starts[4] + 30);
  Env.MessageBoxes.Expect("Error reading the disc.");
  const std::vector<std::string> Log = Copy();
  Hooks.TestFailRead(-1);
  EXPECT_EQ(Log, (std::vector<std::string>{"Copying Track 02", "Copying Track 05",
                                           OutFile("Album05.wav") + " was not written: the copy did not complete.",
                                           "There where Errors, copy not completed."}));
  EXPECT_TRUE(ReadWav(OutFile("Album02.wav")).Data == Slice(1));
  EXPECT_EQ(OutNames(), std::set<std::string>{"Album02.wav"});
  EXPECT_FALSE(Form->GetReader()->IsReadingOpen());
  SelectLines({4});
  EXPECT_EQ(Copy().back(), "Copy completed without any errors.") << "the drive reads again";
}

// A track file that can't be made is named with the reason, and the copy's end logged once.
TEST_F(RipperCopy, AMissingTargetFolderIsNamedWithItsReasonAndTheEndLoggedOnce) {
  Open();
  SelectLines({1});
  const std::string Missing = OutFolder() + "/gone";
  Env.MessageBoxes.Expect("\"" + Missing + "/Album02.wav\" can't be written: the folder does not exist.");
  const std::vector<std::string> Log = Copy({}, Missing + "/Album.wav");
  EXPECT_EQ(Log, std::vector<std::string>{"There where Errors, copy not completed."});
  EXPECT_FALSE(std::filesystem::exists(Missing));
}

// A track read whole between two progress ticks: the dialog still shows the time the copy
// took and the speed it ran at, for the track and for the job.
TEST_F(RipperCopy, AFinishedCopyShowsTheTimeItTookAndItsSpeed) {
  Open();
  SelectLines({4});
  constexpr unsigned kReadMs = 40;
  std::map<std::string, std::string> Shown;
  Env.Dialogs.ExpectFile(std::vector<std::string>{OutFile("Album.wav")});
  Env.Modal.Script("CopyDlg", [&](TForm& Dialog) {
    formstest::FormDriver D(&Dialog);
    // The track starts at 100 ms; the clock then moves less than a tick and stands while
    // the track's end is served.
    Env.Clock.Advance(100);
    Env.Clock.Advance(kReadMs);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (D.Caption("btnAbort") != "Close" && std::chrono::steady_clock::now() < Deadline) {
      Env.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ("Close", D.Caption("btnAbort")) << "the copy did not end";
    for (const char* Name : {"lblTime1", "lblSpeed1", "lblPercent1", "lblTime2", "lblSpeed2", "lblPercent2"})
      Shown[Name] = D.Caption(Name);
    // A person looks at the dialog as the copy left it.
    EXPECT_TRUE(ripperscene::Grab(&Dialog).save(
        QString::fromStdString((rippertest::PictureFolder() / "copy-dialog-done.png").string())));
    if (Dialog.GetModalResult() == mrNone) D.Click("btnAbort");
  });
  Driver->Click("CopyBtn");
  const auto Frames = static_cast<std::int64_t>(Slice(4).size() / CDDA_FRAME_BYTES);
  const std::string Speed = SpeedText(Frames, kReadMs);
  EXPECT_NE(Speed, "0.0 X");
  EXPECT_EQ(Shown, (std::map<std::string, std::string>{{"lblTime1", "0:00.040"},
                                                       {"lblSpeed1", Speed},
                                                       {"lblPercent1", "100.0 %"},
                                                       {"lblTime2", "0:00.040"},
                                                       {"lblSpeed2", Speed},
                                                       {"lblPercent2", "100.0 %"}}));
}

// The percentages stand in their labels; the bars below them carry no text of their own.
TEST_F(RipperCopy, TheGaugesShowNoPercentageOfTheirOwn) {
  Open();
  SelectLines({4});
  Copy([&](TForm& Dialog) {
    PumpUntil([&] { return FindControl<TGauge>(&Dialog, "Meter1")->GetPercentDone() >= 10; });
    const QImage Picture = ripperscene::Grab(&Dialog);
    for (const char* Name : {"Meter1", "Meter2"}) {
      auto* Meter = FindControl<TGauge>(&Dialog, Name);
      const QRect Inside = QRect(Meter->GetLeft(), Meter->GetTop(), Meter->GetWidth(), Meter->GetHeight()).adjusted(3, 3, -3, -3);
      std::set<QRgb> Colours;
      for (int Y = Inside.top(); Y <= Inside.bottom(); ++Y)
        for (int X = Inside.left(); X <= Inside.right(); ++X) Colours.insert(Picture.pixel(X, Y));
      EXPECT_LE(Colours.size(), 2u) << Name << ": only the bar and the ground";
    }
  });
}

TEST_F(RipperCopy, AFolderOfATracksNameIsNeverRemoved) {
  Open();
  std::filesystem::create_directory(OutFile("Album02.wav"));
  SelectLines({1});
  Env.MessageBoxes.Expect("\"" + OutFile("Album02.wav") + "\" is a folder, not a track file.");
  const std::vector<std::string> Log = Copy();
  EXPECT_EQ(Log, std::vector<std::string>{"There where Errors, copy not completed."});
  EXPECT_TRUE(std::filesystem::is_directory(OutFile("Album02.wav")));
}

// The name chosen in the save dialog is never written: a file of that name is no reason for a
// question, only track files already there are.
TEST_F(RipperCopy, TheNameChosenIsNotAskedAboutOnlyTheTrackFilesMadeOfItAre) {
  Open();
  const std::string Mine = "mine";
  std::ofstream(OutFile("Album.wav"), std::ios::binary) << Mine;
  SelectLines({1});
  EXPECT_EQ(Copy(), (std::vector<std::string>{"Copying Track 02", "Copy completed without any errors."}));
  std::ifstream Kept(OutFile("Album.wav"), std::ios::binary);
  EXPECT_EQ(Mine, std::string(std::istreambuf_iterator<char>(Kept), {}));
  EXPECT_EQ(OutNames(), (std::set<std::string>{"Album.wav", "Album02.wav"}));
}

// Every way a track's copy can end short, with a file the user had at the track's name:
// that file stays byte for byte, nothing else is left in the folder, and one line of the
// log names it.
TEST_F(RipperCopy, ATrackFileThatWasThereStaysWhenTheCopyOfItsTrackEndsShort) {
  Open();
  const std::string Track = OutFile("Album05.wav");
  const std::string Question = "The file " + Track + " is already there.\n\nReplace it?";
  const std::string Cut = Track + " was not written: the copy did not complete.";
  const std::string Cancelled = Track + " was not written: the copy was cancelled.";
  struct TCase {
    const char* Name;
    TModalResult Answer;
    // What ends the copy while the track is read; none for a copy that never starts.
    std::function<void(TForm& Dialog)> During;
    std::vector<std::string> Boxes;
    std::string Line;
  };
  const TCase Cases[] = {
      {"full disk", mrYes, {}, {"Error writing wave file."}, Cut},
      {"read error", mrYes, {}, {"Error reading the disc."}, Cut},
      {"cancel", mrYes, [](TForm& Dialog) { formstest::FormDriver(&Dialog).Click("btnAbort"); },
       {"Copyprocess terminated by user!"}, Cancelled},
      {"kept", mrNo, {}, {}, Track + " is already there and is kept: track 05 is not copied."},
      // The modal loop looks at the close once the close box's handler has returned.
      {"window closed", mrYes,
       [](TForm& Dialog) {
         Dialog.UserCloseBox();
         EXPECT_TRUE(Dialog.EndModalRequested()) << "the dialog closes";
       },
       {"Copyprocess terminated by user!"}, Cancelled},
      // As the end of a session closes the program: the modal windows as Cancel, then the
      // main window, then the modal loop looks. Last, as the main window is gone then.
      {"program closed", mrYes,
       [this](TForm& Dialog) {
         Dialog.Close();
         Form->Close();
         EXPECT_TRUE(Dialog.EndModalRequested()) << "the dialog closes";
       },
       {"Copyprocess terminated by user!"}, Cancelled},
  };
  for (const TCase& C : Cases) {
    std::filesystem::remove_all(OutFolder());
    std::filesystem::create_directory(OutFolder());
    const std::vector<BYTE> Earlier = {'R', 'I', 'F', 'F', 'e', 'a', 'r', 'l', 'y'};
    {
      std::ofstream(Track, std::ios::binary).write(reinterpret_cast<const char*>(Earlier.data()), Earlier.size());
    }
    SelectLines({4});
    Env.MessageBoxes.Expect(Question, C.Answer);
    for (const std::string& Box : C.Boxes) Env.MessageBoxes.Expect(Box);
    const bool Full = std::string(C.Name) == "full disk";
    if (std::string(C.Name) == "read error") Hooks.TestFailRead(Image.Starts[4] + 30);
    if (C.During) Hooks.TestSetReadDelay(15000);
    std::vector<std::string> Log;
    {
      std::optional<filelimit::TFileSizeLimit> Limit;
      if (Full) Limit.emplace(140000);
      Log = Copy([&](TForm& Dialog) {
        if (!C.During) return;
        ASSERT_TRUE(PumpUntil([&] {
          const TMMCDReader& R = *Form->GetReader();
          return R.GetCurrentFrame() - R.GetStartFrame() > 20;
        }));
        C.During(Dialog);
      });
    }
    Hooks.TestFailRead(-1);
    Hooks.TestSetReadDelay(0);
    Env.MessageBoxes.VerifyDone();
    std::ifstream In(Track, std::ios::binary);
    EXPECT_EQ(std::vector<BYTE>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()), Earlier)
        << C.Name;
    EXPECT_EQ(OutNames(), std::set<std::string>{"Album05.wav"}) << C.Name;
    EXPECT_EQ(std::count(Log.begin(), Log.end(), C.Line), 1) << C.Name << ": " << testing::PrintToString(Log);
    for (const std::string& L : Log) {
      if (L != C.Line) {
        EXPECT_EQ(L.find(Track), std::string::npos) << C.Name << ": " << L;
      }
    }
  }
  Env.Pump();
  EXPECT_EQ(Env.App()->FindComponent("CDMainForm"), nullptr) << "the program's close went on once the copy had ended";
  EXPECT_NE(ReadRegistryValue(HKEY_CURRENT_USER, RipperKey, "BlockCount", TVariant(std::int32_t{-1})).AsInteger(), -1)
      << "with its saves";
}

TEST_F(RipperCopy, TrackFilesThatWereThereAreReplacedAfterOneYes) {
  Open();
  for (const char* Name : {"Album02.wav", "Album05.wav"}) std::ofstream(OutFile(Name)) << "earlier";
  SelectLines({1, 4});
  Env.MessageBoxes.Expect("The file " + OutFile("Album02.wav") + " and 1 more are already there.\n\nReplace them?", mrYes);
  EXPECT_EQ(Copy().back(), "Copy completed without any errors.");
  EXPECT_TRUE(ReadWav(OutFile("Album02.wav")).Data == Slice(1));
  EXPECT_TRUE(ReadWav(OutFile("Album05.wav")).Data == Slice(4));
  EXPECT_EQ(OutNames(), (std::set<std::string>{"Album02.wav", "Album05.wav"}));
}

TEST_F(RipperCopy, OnlyDataSelectedShowsTheMessageAndNoDialog) {
  Open();
  SelectLines({7});
  Env.MessageBoxes.Expect("No Audio Track selected !");
  Driver->Click("CopyBtn");
  EXPECT_TRUE(Env.Modal.Shown().empty());
}

}  // namespace
