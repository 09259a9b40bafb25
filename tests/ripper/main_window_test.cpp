// The ripper's main window on the test disc: what it shows, the status poll, playing on
// the drive, ISRC codes, the options, its settings and the ways its start can fail.
#include <gtest/gtest.h>

#include "engine/registry_values.h"
#include "media/acm_converter.h"
#include "engine/conversion_fixture.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/menus.h"
#include "platform/forms/timer.h"
#include "ripper/reg_binary.h"
#include "ripper/ripper_window_fixture.h"

namespace {

using rippertest::RipperWindow;

TEST_F(RipperWindow, ShowsTheDiscWithCDTextCodesAndFlags) {
  Open();
  auto* Devices = FindControl<TComboBox>(Form, "DevCombo");
  // The combo shows the reader's current device as "<", its drive letter, ":>", two spaces and its
  // name.
  const TMMCDReader& R = *Form->GetReader();
  EXPECT_EQ(Devices->GetText(), std::string("<") + R.Devices()[R.GetDeviceID()].DriveLetter + ":>  " +
                                    R.Devices()[R.GetDeviceID()].Name);
  EXPECT_EQ(Driver->Caption("editTitle"), "Songs of Testing");
  ASSERT_EQ(List()->Items().Count(), 8);
  // Each line is tab-separated: number, CD-Text title, start, length, size, two Yes/No flags and
  // the ISRC code, with "---" where the disc has none; track 3 has no title.
  EXPECT_EQ(List()->Items().Strings(0), "01\tOpening Frame\t0:00:02.00\t0:00:00.37\t0.08 MB\tNo\tNo\tUSABC0000001");
  EXPECT_EQ(List()->Items().Strings(1), "02\tOdd Lengths\t0:00:02.37\t0:00:00.53\t0.12 MB\tYes\tYes\tUSABC0000002");
  EXPECT_EQ(List()->Items().Strings(2), "03\t\t0:00:03.15\t0:00:00.41\t0.09 MB\tNo\tNo\t---");
  EXPECT_EQ(List()->Items().Strings(7).substr(0, 3), "08\t");
  EXPECT_EQ(List()->GetItemIndex(), 0);
  EXPECT_TRUE(FindControl<TButton>(Form, "CopyBtn")->GetEnabled());
  auto* Speeds = FindControl<TComboBox>(Form, "SpeedCombo");
  ASSERT_GT(Speeds->Items().Count(), 1);
  EXPECT_EQ(Speeds->GetText(), "Default");
  // Item 0 is "Default"; the entries after it are the speeds the probe found.
  EXPECT_EQ(Speeds->Items().Strings(1), " 1.00 X") << "the probe lists the speeds the drive took";
  // The status panel is filled by the poll, not by Open, so the clock is advanced before it is
  // read.
  Env.Advance(500);
  EXPECT_EQ(FindControl<TStatusBar>(Form, "StatusBar")->PanelText(0), "CD Inserted");
  EXPECT_TRUE(FindControl<TMenuItem>(Form, "ReadISRCCode1")->GetEnabled());
}

TEST_F(RipperWindow, ThePollFollowsADiscTakenOutAndPutBack) {
  Open();
  auto* Status = FindControl<TStatusBar>(Form, "StatusBar");
  const std::int32_t Disc = Form->GetDiscID();
  // An empty image path takes the disc out of drive 0; the next poll clears the list, sets the
  // disc ID to -1 and turns off every drive button.
  Hooks.TestSetImage(0, "");
  Env.Advance(500);
  EXPECT_EQ(Status->PanelText(0), "no CD Inserted");
  EXPECT_EQ(List()->Items().Count(), 0);
  EXPECT_EQ(Form->GetDiscID(), -1);
  for (const char* Name : {"btnPlay", "btnPrev", "btnNext", "btnStop", "btnEject", "CopyBtn"})
    EXPECT_FALSE(FindControl<TButton>(Form, Name)->GetEnabled()) << Name;
  Hooks.TestSetImage(0, Image.CuePath.c_str());
  Env.Advance(500);
  // The table is read on the drive's worker.
  ASSERT_TRUE(ripperscene::WaitForDriveReads(Form));
  EXPECT_EQ(Status->PanelText(0), "CD Inserted");
  EXPECT_EQ(List()->Items().Count(), 8) << "read again within one tick";
  // The same image gives back the same disc ID it had before it was taken out.
  EXPECT_EQ(Form->GetDiscID(), Disc);
  EXPECT_TRUE(FindControl<TButton>(Form, "btnPlay")->GetEnabled());
  EXPECT_TRUE(FindControl<TButton>(Form, "CopyBtn")->GetEnabled());
  EXPECT_FALSE(FindControl<TButton>(Form, "btnStop")->GetEnabled());

  // The tray: open, only Eject is left; closed, the disc is back.
  Driver->Click("btnEject");
  Env.Advance(500);
  EXPECT_TRUE(FindControl<TButton>(Form, "btnEject")->GetEnabled());
  EXPECT_FALSE(FindControl<TButton>(Form, "btnPlay")->GetEnabled());
  EXPECT_EQ(List()->Items().Count(), 0);
  Driver->Click("btnEject");
  Env.Advance(500);
  ASSERT_TRUE(ripperscene::WaitForDriveReads(Form));
  EXPECT_EQ(List()->Items().Count(), 8);
}

// A disc image whose sheet names data that is not there is told as such, not as no disc.
TEST_F(RipperWindow, ADamagedImageIsToldApartFromNoDisc) {
  Open();
  auto* Status = FindControl<TStatusBar>(Form, "StatusBar");
  const std::string Cue = Folder.File("lost.cue");
  // The sheet names lost.bin, which is never written, so the image points at data that is absent.
  cddatest::WriteText(Cue, "FILE \"lost.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  Hooks.TestSetImage(0, Cue.c_str());
  Env.Advance(500);
  EXPECT_EQ(Status->PanelText(0), "The disc image is damaged");
  EXPECT_EQ(List()->Items().Count(), 0);
  Hooks.TestSetImage(0, "");
  Env.Advance(500);
  EXPECT_EQ(Status->PanelText(0), "no CD Inserted");
}

TEST_F(RipperWindow, PlayTakesTheRunOfSelectedAudioTracks) {
  Open();
  auto* Status = FindControl<TStatusBar>(Form, "StatusBar");
  SelectLines({1, 2});
  Driver->Click("btnPlay");
  Env.Advance(500);
  EXPECT_EQ(Form->GetReader()->GetDeviceStatus(), 2) << "playing";
  EXPECT_EQ(Form->GetReader()->GetCurrentTrack(), 2);
  EXPECT_EQ(Status->PanelText(2), "Odd Lengths - Track: 02");
  EXPECT_EQ(Status->PanelText(1).rfind("Playtime: 0:00:0", 0), 0u) << Status->PanelText(1);
  EXPECT_FALSE(FindControl<TButton>(Form, "btnPlay")->GetEnabled());
  EXPECT_TRUE(FindControl<TButton>(Form, "btnStop")->GetEnabled());
  Driver->Click("btnNext");
  EXPECT_EQ(Form->GetReader()->GetCurrentTrack(), 3);
  Driver->Click("btnPrev");
  Driver->Click("btnPrev");
  EXPECT_EQ(Form->GetReader()->GetCurrentTrack(), 1);
  Driver->Click("btnPrev");
  // The wrap lands on 7, the last audio track of the eight lines, so track 8 is never played.
  EXPECT_EQ(Form->GetReader()->GetCurrentTrack(), 7) << "Prev on track 1 plays the last audio track";
  Driver->Click("btnNext");
  EXPECT_EQ(Form->GetReader()->GetCurrentTrack(), 1) << "and Next on it track 1";
  Driver->Click("btnStop");
  Env.Advance(500);
  EXPECT_EQ(Form->GetReader()->GetDeviceStatus(), 1);

  // Nothing selected: the message, and the drive stays still.
  List()->UserClickItem(1, true);
  List()->UserClickItem(2, true);
  // The message box is expected before the click because it is shown inside the click's handler.
  Env.MessageBoxes.Expect("No Audio Track selected !");
  Driver->Click("btnPlay");
  EXPECT_EQ(Form->GetReader()->GetDeviceStatus(), 1);
}

TEST_F(RipperWindow, IsrcCodesReadFromTheDriveFillTheListWithoutCDText) {
  // The setting is written before Open because the window reads it when it starts.
  WriteRegistryValue(HKEY_CURRENT_USER, RipperKey, "UseCDText", TVariant(false));
  Open();
  EXPECT_FALSE(Form->GetCDTextValid());
  EXPECT_EQ(Driver->Caption("editTitle"), "");
  EXPECT_EQ(List()->Items().Strings(0), "01\t\t0:00:02.00\t0:00:00.37\t0.08 MB\tNo\tNo\t---");
  Driver->ClickMenu("ReadISRCCode1");
  // The codes are read on the drive's worker.
  ripperscene::WaitForDriveReads(Form);
  EXPECT_FALSE(Form->IsBusy());
  EXPECT_EQ(List()->Items().Strings(0), "01\t\t0:00:02.00\t0:00:00.37\t0.08 MB\tNo\tNo\tUSABC0000001");
  // GetIsrcCode takes an index counted from 0, so index 3 is track 4.
  EXPECT_EQ(Form->GetIsrcCode(3), "USABC0000004");
  // Track 3 has no code on the drive either, so its last column stays "---".
  EXPECT_EQ(List()->Items().Strings(2).substr(List()->Items().Strings(2).rfind('\t')), "\t---");
  EXPECT_TRUE(Form->GetPollTimer()->GetEnabled());
}

TEST_F(RipperWindow, OptionsApplyOnOkOnlyWithTheTypedBlockCount) {
  Open();
  TMMCDReader& R = *Form->GetReader();
  const int Blocks = R.GetBlockCount();
  Env.Modal.Script("ConfigDlg", [&](TForm& Dialog) {
    formstest::FormDriver D(&Dialog);
    D.Select("radioCopyMode", 2);
    D.Type("edBlockCount", "33");
    D.SetChecked("ckbIgnoreSpeed", true);
    D.SetChecked("ckbReadCDText", false);
    D.Select("comboDeviceType", 21);
    // Cancel drops every change made in the dialog, as the three checks after the click show.
    D.Click("btnCancel");
  });
  Driver->ClickMenu("ConfigDrive");
  EXPECT_EQ(R.GetBlockCount(), Blocks);
  EXPECT_EQ(R.GetCopyMode(), TMMCDCopyMode::cmNormal);
  EXPECT_TRUE(Form->GetUseCDText());

  struct Case {
    const char* Typed;
    int Blocks;
  };
  // Typed counts are clamped to 1 to 50: "0" becomes 1 and "77" becomes 50, and an empty field
  // keeps the 12 the spin was dragged to.
  for (const Case& C : {Case{"7", 7}, Case{"0", 1}, Case{"77", 50}, Case{"", 12}}) {
    SCOPED_TRACE(C.Typed);
    Env.Modal.Script("ConfigDlg", [&](TForm& Dialog) {
      formstest::FormDriver D(&Dialog);
      EXPECT_EQ(D.Caption("edDeviceName"), std::string("<") + R.GetDriveLetter() + ":>  " + R.GetDeviceName());
      D.Select("radioCopyMode", 2);
      D.Drag("spinBlockcount", 12);
      D.Type("edBlockCount", C.Typed);
      D.SetChecked("ckbIgnoreSpeed", true);
      D.SetChecked("ckbReadCDText", false);
      D.Select("comboDeviceType", 21);
      // Only the case that types 7 saves the dialog picture, so it is written once per run.
      if (C.Blocks == 7) {
        EXPECT_TRUE(ripperscene::Grab(&Dialog).save(
            QString::fromStdString((rippertest::PictureFolder() / "options-dialog.png").string())));
      }
      D.Click("btnOK");
    });
    Driver->ClickMenu("ConfigDrive");
    EXPECT_EQ(R.GetBlockCount(), C.Blocks);
  }
  // Copy mode item 2 maps to cmSync and device type item 21 to dtSONY.
  EXPECT_EQ(R.GetCopyMode(), TMMCDCopyMode::cmSync);
  EXPECT_TRUE(R.GetIgnoreSpeed());
  EXPECT_FALSE(Form->GetUseCDText());
  EXPECT_EQ(R.GetDeviceType(), TCDDeviceType::dtSONY);
}

TEST_F(RipperWindow, SettingsWrittenAtCloseComeBackAtTheNextStart) {
  Open();
  const std::vector<BYTE> Mono = convtest::Pcm(8, 1, 11025);
  // The stubbed chooser answers as if a user picked 8-bit mono PCM at 11025 Hz; the next stub
  // returns nothing, which the window takes as a cancel.
  SetAcmFormatChooser([&](const ACMFORMATCHOOSE&) { return std::optional<std::vector<BYTE>>(Mono); });
  Driver->ClickMenu("SelectWaveformat1");
  SetAcmFormatChooser([&](const ACMFORMATCHOOSE&) { return std::optional<std::vector<BYTE>>(); });
  Driver->ClickMenu("SelectWaveformat1");  // cancelled: the format stays
  Env.Modal.Script("ConfigDlg", [&](TForm& Dialog) {
    formstest::FormDriver D(&Dialog);
    // Copy mode item 1 is cmBurst and device type item 3 is dtDEC, as the checks after the restart
    // show.
    D.Select("radioCopyMode", 1);
    D.Type("edBlockCount", "21");
    D.Select("comboDeviceType", 3);
    D.Click("btnOK");
  });
  Driver->ClickMenu("ConfigDrive");
  const std::int32_t Device = Form->GetReader()->GetDeviceID();
  // Exit closes the window and the pump lets the close run, which writes the settings read back
  // below.
  Driver->ClickMenu("miExit");
  Env.Pump();

  std::vector<BYTE> Stored(MaxStoredWaveFormat);
  // The buffer is sized to the largest stored format, then cut to the byte count ReadRegBinary
  // returns.
  Stored.resize(static_cast<std::size_t>(
      ReadRegBinary(HKEY_CURRENT_USER, RipperKey, "WaveFormat", MaxStoredWaveFormat, Stored.data())));
  EXPECT_EQ(Stored, Mono);
  Open();
  TMMCDReader& R = *Form->GetReader();
  EXPECT_EQ(R.GetDeviceID(), Device);
  EXPECT_EQ(R.GetBlockCount(), 21);
  EXPECT_EQ(R.GetCopyMode(), TMMCDCopyMode::cmBurst);
  EXPECT_EQ(R.GetDeviceType(), TCDDeviceType::dtDEC);
  EXPECT_EQ(Form->CurrentSettings().WaveFormat, Mono);
  // The converter holds the restored format as well, compared byte for byte.
  EXPECT_EQ(std::memcmp(Form->GetConverter()->GetWaveFormat(), Mono.data(), Mono.size()), 0);
}

// Two image drives: the kind given to each stays with it while the other is chosen, and
// the close writes both.
TEST_F(RipperWindow, EachDeviceKeepsItsKindAcrossADeviceChange) {
  // Two paths joined by a colon give two image drives on the same disc; the window starts on the
  // last of them.
  setenv("AURALUX_CD_IMAGES", (Image.CuePath + ":" + Image.CuePath).c_str(), 1);
  Open();
  TMMCDReader& R = *Form->GetReader();
  const int Second = R.Devices().Count() - 1, First = Second - 1;
  ASSERT_GE(First, 0);
  ASSERT_EQ(R.GetDeviceID(), Second);
  auto GiveKind = [&](int Kind) {
    Env.Modal.Script("ConfigDlg", [&](TForm& Dialog) {
      formstest::FormDriver D(&Dialog);
      D.Select("comboDeviceType", Kind);
      D.Click("btnOK");
    });
    Driver->ClickMenu("ConfigDrive");
  };
  GiveKind(21);
  Driver->Select("DevCombo", First);
  ASSERT_TRUE(ripperscene::WaitForDriveReads(Form));
  ASSERT_EQ(R.GetDeviceID(), First);
  // The first drive has not been given a kind in this test, so it shows dtAUTO while the second
  // keeps dtSONY.
  EXPECT_EQ(R.GetDeviceType(), TCDDeviceType::dtAUTO);
  GiveKind(3);
  Driver->Select("DevCombo", Second);
  ASSERT_TRUE(ripperscene::WaitForDriveReads(Form));
  EXPECT_EQ(R.GetDeviceType(), TCDDeviceType::dtSONY);
  Driver->Select("DevCombo", First);
  ASSERT_TRUE(ripperscene::WaitForDriveReads(Form));
  EXPECT_EQ(R.GetDeviceType(), TCDDeviceType::dtDEC);
  Driver->ClickMenu("miExit");
  Env.Pump();

  TRipperSettings Defaults;
  // One zero per device, so the defaults cover both device indices that are read back.
  Defaults.DeviceTypes.assign(static_cast<std::size_t>(Second + 1), 0);
  const TRipperSettings Stored = LoadRipperSettings(Defaults);
  EXPECT_EQ(Stored.DeviceTypes[static_cast<std::size_t>(First)], 3);
  EXPECT_EQ(Stored.DeviceTypes[static_cast<std::size_t>(Second)], 21);
}

TEST_F(RipperWindow, CorruptStoredValuesStartWithTheDefaults) {
  // Each stored value is out of range: a block count of 0, a copy mode of 7, a device beyond the
  // list, and ten bytes that are not a wave format.
  WriteRegistryValue(HKEY_CURRENT_USER, RipperKey, "BlockCount", TVariant(std::int32_t{0}));
  WriteRegistryValue(HKEY_CURRENT_USER, RipperKey, "CopyMode", TVariant(std::int32_t{7}));
  WriteRegistryValue(HKEY_CURRENT_USER, RipperKey, "DeviceID", TVariant(std::int32_t{5}));
  const std::vector<BYTE> Junk(10, 0xFF);
  WriteRegBinary(HKEY_CURRENT_USER, RipperKey, "WaveFormat", 10, Junk.data());
  Open();
  TMMCDReader& R = *Form->GetReader();
  // A stored 0 falls back to the default of 10, unlike a typed 0 in the options dialog, which
  // becomes 1.
  EXPECT_EQ(R.GetBlockCount(), 10);
  EXPECT_EQ(R.GetCopyMode(), TMMCDCopyMode::cmNormal);
  EXPECT_EQ(R.GetDeviceID(), R.Devices().Count() - 1) << "device 5 of fewer is the last";
  // The default wave format is 16-bit stereo PCM at 44100 Hz.
  EXPECT_EQ(Form->CurrentSettings().WaveFormat, convtest::Pcm(16, 2, 44100));
}

// The CD library, once loaded, stays for the life of the process: this suite runs in a
// process of its own, where no test has loaded it.
class RipperWindowWithoutCdLibrary : public RipperWindow {};

TEST_F(RipperWindowWithoutCdLibrary, TheWindowComesUpWithoutDrives) {
  testsupport::TempDir Empty;
  // With the home pointed at an empty folder, the window's start is expected to report that the CD
  // library could not be loaded.
  setenv("AURALUX_HOME", Empty.Path().c_str(), 1);
  Env.MessageBoxes.Expect("Unable to load DURURU32.DLL");
  auto* Main = new TCDMainForm(Env.App());
  Main->AfterConstruction();
  // Four ticks of 500 pass; with no reader the poll timer stays off and no drive control comes on.
  for (int Tick = 0; Tick < 4; ++Tick) Env.Advance(500);
  EXPECT_EQ(Main->GetReader(), nullptr);
  EXPECT_EQ(FindControl<TComboBox>(Main, "DevCombo")->Items().Count(), 0);
  EXPECT_FALSE(Main->GetPollTimer()->GetEnabled());
  EXPECT_FALSE(FindControl<TButton>(Main, "CopyBtn")->GetEnabled());
  Main->Close();
  Env.Pump();
}

}  // namespace

namespace {

TEST_F(RipperWindow, WhileCodesAreReadTheDeviceStaysAndClosingWaitsForTheLoop) {
  WriteRegistryValue(HKEY_CURRENT_USER, RipperKey, "UseCDText", TVariant(false));
  Open();
  auto* Devices = FindControl<TComboBox>(Form, "DevCombo");
  // The device picked at the start is kept so the check after the loop can compare against it.
  const int Device = Devices->GetItemIndex();
  // What a user does while the loop lets the window's messages run: pick another device,
  // then close the window.
  RunOnMainThread(
      [&] {
        // This runs from the queue while the ISRC loop serves it, so the window is busy; the
        // device pick is to be ignored and the close to wait for the loop.
        EXPECT_TRUE(Form->IsBusy());
        Devices->UserSelect(Device == 0 ? Devices->Items().Count() - 1 : 0);
        Form->Close();
      },
      false);
  Driver->ClickMenu("ReadISRCCode1");
  // The codes are read on the drive's worker; the window closes itself when the reading ends.
  PumpMainLoop(20000, [&] { return Env.App()->FindComponent("CDMainForm") == nullptr; });
  EXPECT_EQ(Devices->GetItemIndex(), Device) << "the device was not changed under the loop";
  EXPECT_EQ(Form->GetIsrcCode(0), "USABC0000001");
  // The close stopped the loop after track 1, so track 2 never got a code.
  EXPECT_EQ(Form->GetIsrcCode(1), "") << "the loop ended after the track it was reading";
  Env.Pump();
  EXPECT_EQ(Env.App()->FindComponent("CDMainForm"), nullptr) << "then the window closed";
  // The fallback is 0 and the default block count is 10, so reading 10 shows the close wrote the
  // settings.
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, RipperKey, "BlockCount", TVariant(std::int32_t{0})).AsInteger(), 10)
      << "and wrote its settings";
}

}  // namespace

namespace {

// The drive is read on a worker: a handler that starts a read returns without serving the
// GUI thread's queue, so nothing queued meanwhile (a user's click) runs inside it.
TEST_F(RipperWindow, HandlersThatReadTheDriveDoNotServeTheQueue) {
  Open();
  struct TCase {
    const char* Name;
    std::function<void()> Handler;
  };
  const TCase Cases[] = {{"ReadISRCCode1Click", [&] { Form->ReadISRCCode1Click(); }},
                         {"DevComboChange", [&] { Form->DevComboChange(); }}};
  for (const TCase& C : Cases) {
    bool Ran = false;
    // Queued without waiting, so it can only run when something serves the GUI thread's queue.
    RunOnMainThread([&] { Ran = true; }, false);
    C.Handler();
    // Still false after the handler returns: the handler started the read on the worker and did
    // not pump the queue.
    EXPECT_FALSE(Ran) << C.Name;
    // Waiting for the read serves the queue, which runs the queued call.
    EXPECT_TRUE(ripperscene::WaitForDriveReads(Form)) << C.Name;
    EXPECT_TRUE(Ran) << C.Name;
  }
  // The device change reads the same disc again, so the list and the speed choice come back as
  // Open left them.
  EXPECT_EQ(List()->Items().Count(), 8);
  EXPECT_EQ(FindControl<TComboBox>(Form, "SpeedCombo")->GetText(), "Default");
}

}  // namespace
