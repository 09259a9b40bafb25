// The device dialogs reached from the main menu: OK applies the chosen device and callback
// mode and keeps them; Cancel changes nothing.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/windows/device_dialog.h"
#include "app/windows/main_form.h"
#include "app/logic/stored_settings.h"
#include "app/support/chain_roads.h"
#include "app/support/program_fixture.h"
#include "engine/registry_values.h"
#include "engine/ring_buffer.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/wave_dialogs.h"
#include "platform/win/virtual/virtual_wave.h"
#include "support/alsa_without_card.h"

namespace {

using namespace apptest;
using formstest::FormDriver;

struct TDialogCase {
  const char* Menu;
  const char* Dialog;
  int Item;                 // the combo item chosen
  const char* Radio;        // the callback button checked
  bool Ok;
  std::int32_t DeviceId;    // what the device has afterwards
  TMMCBMode Mode;
};

TEST(DeviceDialogs, OkMapsTheItemToTheDeviceAndKeepsItCancelChangesNothing) {
  const std::vector<TDialogCase> cases = {
      {"Input1", "fDrvIn", 2, "radioWindow", true, 1, TMMCBMode::cmWindow},
      {"Input1", "fDrvIn", 0, "radioThread", true, -1, TMMCBMode::cmThread},
      {"Input1", "fDrvIn", 1, "radioWindow", false, -1, TMMCBMode::cmThread},
      {"OutputDevice1", "fDrvOut", 2, "radioThread", true, 1, TMMCBMode::cmThread},
      {"OutputDevice1", "fDrvOut", 0, "radioWindow", true, -1, TMMCBMode::cmWindow},
      {"OutputDevice1", "fDrvOut", 1, "radioWindow", false, -1, TMMCBMode::cmThread},
  };
  for (const TDialogCase& c : cases) {
    SCOPED_TRACE(std::string(c.Dialog) + " item " + std::to_string(c.Item) + (c.Ok ? " OK" : " Cancel"));
    TProgramFolders folders;
    TProgramRun run;
    run.Start();
    TForm1* m = run.Main();
    const bool input = std::string(c.Dialog) == "fDrvIn";
    TMMCustomSoundComponent* device = input ? static_cast<TMMCustomSoundComponent*>(m->MMWaveIn1)
                                            : static_cast<TMMCustomSoundComponent*>(m->MMWaveOut1);
    int listed = 0;
    run.Env().Modal.Script(c.Dialog, [&](TForm& Dialog) {
      FormDriver d(&Dialog);
      listed = d.Find<TComboBox>("PlayCombo")->Items().Count();
      std::set<std::string> names;
      for (int i = 0; i < listed; ++i) names.insert(d.Find<TComboBox>("PlayCombo")->Items().Strings(i));
      EXPECT_EQ(static_cast<std::size_t>(listed), names.size()) << "each device once, the mapper named as such";
      EXPECT_EQ(device->GetDeviceID() + 1, d.Find<TComboBox>("PlayCombo")->GetItemIndex());
      EXPECT_FALSE(d.Find<TControl>("radioInterrupt")->GetEnabled());
      d.Select("PlayCombo", c.Item);
      d.SetChecked(c.Radio, true);
      d.Click(c.Ok ? "btnOk" : "btnCancel");
    });
    run.Driver().ClickMenu(c.Menu);
    EXPECT_EQ(static_cast<int>(input ? waveInGetNumDevs() : waveOutGetNumDevs()) + 1, listed) << "mapper and devices";
    EXPECT_EQ(c.DeviceId, device->GetDeviceID());
    EXPECT_EQ(c.Mode, device->GetCallBackMode());
    const char* idKey = input ? storekey::DeviceIdIn : storekey::DeviceIdOut;
    const char* modeKey = input ? storekey::CBModeIn : storekey::CBModeOut;
    EXPECT_EQ(c.Ok ? c.DeviceId : -99, ReadMainInteger(idKey, -99));
    EXPECT_EQ(c.Ok ? static_cast<int>(c.Mode) : -99, ReadMainInteger(modeKey, -99));
    if (input && c.Ok) {
      EXPECT_EQ(c.DeviceId, m->MMWaveSaveDialog1->GetDeviceID());
    }
    EXPECT_NE(nullptr, m->MMWaveIn1->GetHandle()) << "the input starts again after the dialog";
  }
}

TEST(DeviceDialogs, TheSampleRateGroupSetsTheInputRateAtOnce) {
  TProgramFolders folders;
  TProgramRun run;
  run.Start();
  run.Env().Modal.Script("fDrvIn", [](TForm& Dialog) {
    FormDriver d(&Dialog);
    d.Select("rg_sample", 0);
    d.Select("rg_sample", 1);
    d.Click("btnOk");
  });
  run.Driver().ClickMenu("Input1");
  EXPECT_EQ(48000, run.Main()->MMWaveIn1->GetSampleRate());
  EXPECT_EQ(48000, ReadMainInteger(storekey::SampleRate, 0));
}

// The rate kept in the store (0: none kept) is the input's at start; the dialog checks its
// item each time it shows, and Cancel leaves the rate as it was.
TEST(DeviceDialogs, TheSampleRateGroupShowsTheRateTheInputRecordsAt) {
  const std::pair<std::int32_t, int> cases[] = {{0, 0}, {44100, 0}, {48000, 1}, {22050, -1}};
  for (const auto& [stored, item] : cases) {
    SCOPED_TRACE("stored " + std::to_string(stored));
    TProgramFolders folders;
    if (stored != 0) WriteMainInteger(storekey::SampleRate, stored);
    TProgramRun run;
    run.Start();
    const std::int32_t rate = run.Main()->MMWaveIn1->GetSampleRate();
    EXPECT_EQ(stored != 0 ? stored : 44100, rate);
    for (int showing = 0; showing < 2; ++showing) {
      int shown = -2;
      run.Env().Modal.Script("fDrvIn", [&](TForm& Dialog) {
        FormDriver d(&Dialog);
        shown = d.Find<TRadioGroup>("rg_sample")->GetItemIndex();
        d.Click("btnCancel");
      });
      run.Driver().ClickMenu("Input1");
      EXPECT_EQ(item, shown) << "showing " << showing + 1;
      EXPECT_EQ(rate, run.Main()->MMWaveIn1->GetSampleRate());
    }
  }
}

// A dialog, OK or cancelled, ends what ran on the chain as its own Stop ends it; then real
// time starts again when it ran, and the input view after any other road, wired for it: the
// input feeds the ring buffer whatever fed it before.
class DeviceDialogRoads : public TChainRoads {};

TEST_F(DeviceDialogRoads, RealTimeStartsAgainAsItWasAfterAnyOtherRoadTheInputView) {
  const struct {
    const char* Before;
    void (TChainRoads::*Take)();
    const char* Menu;
    const char* Dialog;
    const char* Button;
    bool InputView;
  } cases[] = {
      {"InputView", &DeviceDialogRoads::InputView, "Input1", "fDrvIn", "btnOk", true},
      {"RealTime", &DeviceDialogRoads::RealTime, "OutputDevice1", "fDrvOut", "btnOk", false},
      {"RealTime", &DeviceDialogRoads::RealTime, "Input1", "fDrvIn", "btnCancel", false},
      {"ListPlaying", &DeviceDialogRoads::ListPlaying, "OutputDevice1", "fDrvOut", "btnCancel", true},
      {"ListPlaying", &DeviceDialogRoads::ListPlaying, "Input1", "fDrvIn", "btnOk", true},
      {"PlayerPlay", &DeviceDialogRoads::PlayerPlay, "Input1", "fDrvIn", "btnCancel", true},
      {"RecordingGoing", &DeviceDialogRoads::RecordingGoing, "OutputDevice1", "fDrvOut", "btnOk", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Before) + ", then " + c.Dialog + " " + c.Button);
    MainLoad();
    const std::size_t boxes = run_->Env().MessageBoxes.Shown().size();
    (this->*c.Take)();
    run_->Env().Modal.Script(c.Dialog, [&c](TForm& Dialog) { FormDriver(&Dialog).Click(c.Button); });
    run_->Driver().ClickMenu(c.Menu);
    run_->Env().Modal.VerifyDone();
    EXPECT_EQ(Main()->MMWaveIn1, Main()->MMRingBuffer1->GetInput()) << "the input feeds the ring buffer";
    ExpectInputRuns();
    EXPECT_EQ(!c.InputView, Main()->MMWaveOut1->IsStarted());
    if (!c.InputView) ExpectOutputPlays();
    ExpectRunsOnTheirDevices();
    EXPECT_EQ(boxes, run_->Env().MessageBoxes.Shown().size()) << "no box";
    Main()->CloseDrivers();
    ExpectTakeKept();
  }
}

TEST(DeviceDialogs, AMapperThatOpensAnotherDeviceThanItNamesSaysSoOnceARun) {
  // The sound card's default can't open, so the mapper falls back to the first device that
  // opens, the virtual cable; the program runs in a process of its own, whose exit code is
  // the verdict.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::AlsaWithoutCard noCard;
  EXPECT_EXIT(
      {
        TProgramFolders folders;
        TProgramRun run;
        run.Start();
        // Each device dialog closes and restarts the devices; the first restart says it, the
        // second does not.
        run.Env().Modal.Script("fDrvIn", [](TForm& Dialog) { FormDriver(&Dialog).Click("btnOk"); });
        run.Driver().ClickMenu("Input1");
        run.Env().Modal.Script("fDrvIn", [](TForm& Dialog) { FormDriver(&Dialog).Click("btnOk"); });
        run.Driver().ClickMenu("Input1");
        std::vector<std::string> texts;
        for (const auto& box : run.Env().MessageBoxes.Shown()) {
          texts.push_back(box.Request.Text);
          std::fprintf(stderr, "box: %s\n", box.Request.Text.c_str());
        }
        const std::vector<std::string> once = {MapperFallBackText("Default Input", kVirtualCableOutput)};
        // Without the leak check's exit handlers: the child's verdict is its exit code.
        std::_Exit(texts == once ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
