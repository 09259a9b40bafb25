// Copying tracks of the test disc through the main window and the copy dialog, driven as
// a user would: the files that come out, the log, and the ends a copy may come to.
#include <gtest/gtest.h>

#include <set>

#include "engine/trigger.h"
#include "engine/conversion_fixture.h"
#include "media/file_size_limit.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/timer.h"
#include "ripper/copy_dialog.h"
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

TEST_F(RipperCopy, CancelInTheSecondOfThreeTracksKeepsWhatWasCopied) {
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
  EXPECT_EQ(Log, (std::vector<std::string>{"Copying Track 02", "Copying Track 05", "Copyprocess terminated by user!"}));
  const auto First = ReadWav(OutFile("Album02.wav"));
  ASSERT_TRUE(First.Valid);
  EXPECT_TRUE(First.Data == Slice(1));
  const auto Second = ReadWav(OutFile("Album05.wav"));
  ASSERT_TRUE(Second.Valid) << "the cut track is a whole WAV file";
  const std::vector<BYTE> Full = Slice(4);
  ASSERT_GT(Second.Data.size(), 0u);
  ASSERT_LT(Second.Data.size(), Full.size());
  EXPECT_TRUE(std::equal(Second.Data.begin(), Second.Data.end(), Full.begin()));
  EXPECT_FALSE(std::filesystem::exists(OutFile("Album07.wav")));

  // A new copy works.
  SelectLines({6});
  EXPECT_EQ(Copy().back(), "Copy completed without any errors.");
  EXPECT_TRUE(ReadWav(OutFile("Album07.wav")).Data == Slice(6));
}

TEST_F(RipperCopy, AFullDiskEndsTheCopyWithACompleteFileOfWhatItGot) {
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
                                           "There where Errors, copy not completed."}));
  const auto W = ReadWav(OutFile("Album05.wav"));
  ASSERT_TRUE(W.Valid);
  const std::vector<BYTE> Full = Slice(4);
  ASSERT_GT(W.Data.size(), 0u);
  ASSERT_LT(W.Data.size(), Full.size());
  EXPECT_EQ(W.Data.size() % 35280, 0u) << "whole buffers";
  EXPECT_TRUE(std::equal(W.Data.begin(), W.Data.end(), Full.begin()));
  EXPECT_FALSE(std::filesystem::exists(OutFile("Album07.wav")));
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
                                           "There where Errors, copy not completed."}));
  EXPECT_TRUE(ReadWav(OutFile("Album02.wav")).Data == Slice(1));
  EXPECT_TRUE(ReadWav(OutFile("Album05.wav")).Valid);
  EXPECT_FALSE(Form->GetReader()->IsReadingOpen());
  SelectLines({4});
  EXPECT_EQ(Copy().back(), "Copy completed without any errors.") << "the drive reads again";
}

// A track file that can't be made is named with the reason, and the copy's end logged once.
TEST_F(RipperCopy, AMissingTargetFolderIsNamedWithItsReasonAndTheEndLoggedOnce) {
  Open();
  SelectLines({1});
  const std::string Missing = OutFolder() + "/gone";
  Env.MessageBoxes.Expect("Unable to create wave file \"" + Missing + "/Album02.wav\": No such file or directory.");
  const std::vector<std::string> Log = Copy({}, Missing + "/Album.wav");
  EXPECT_EQ(Log, std::vector<std::string>{"There where Errors, copy not completed."});
  EXPECT_FALSE(std::filesystem::exists(Missing));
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

TEST_F(RipperCopy, OnlyDataSelectedShowsTheMessageAndNoDialog) {
  Open();
  SelectLines({7});
  Env.MessageBoxes.Expect("No Audio Track selected !");
  Driver->Click("CopyBtn");
  EXPECT_TRUE(Env.Modal.Shown().empty());
}

}  // namespace
