// Real time on the virtual cable, started the way a user starts it: a tone fed into the
// cable's capture side comes out of the playing device through the equalizer.
#include <atomic>
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/windows/main_form.h"
#include "app/windows/player_form.h"
#include "app/logic/stored_settings.h"
#include "app/support/program_fixture.h"
#include "app/windows/wizard_form.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/fake_plugins/fake_calls.h"
#include "engine/peak_detect.h"
#include "engine/ring_buffer.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/riff_bytes.h"
#include "media/wave_fixture.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/timer.h"
#include "platform/win/virtual/virtual_wave.h"
#include "support/loaded_library.h"
#include "support/temp_dir.h"

namespace {

using namespace apptest;

constexpr std::size_t kFrames = 44100;

// The level of Frequency in the last Frames frames of the left channel.
double ToneLevel(const std::vector<std::int16_t>& Samples, double Frequency, std::size_t Frames = 16384) {
  return ToneAmplitude(Samples, Frequency, Samples.size() / 2 - Frames, Frames);
}

std::vector<std::uint8_t> TwoTones(std::size_t Frames) {
  const auto low = Sine(1000, 3000, Frames);
  const auto high = Sine(8000, 3000, Frames);
  std::vector<std::uint8_t> mix(low.size());
  for (std::size_t i = 0; i + 1 < mix.size(); i += 2) {
    const auto v = static_cast<std::int16_t>(static_cast<std::int16_t>(low[i] | (low[i + 1] << 8)) +
                                             static_cast<std::int16_t>(high[i] | (high[i + 1] << 8)));
    mix[i] = static_cast<std::uint8_t>(v & 0xFF);
    mix[i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  }
  return mix;
}

// The slider whose band holds Frequency.
int SliderOf(TForm1* Main, int Frequency) {
  for (int k = 0; k < kBandCount; ++k)
    if (Main->BandLower(k) <= Frequency && Frequency <= Main->BandUpper(k)) return k;
  return -1;
}

// The program on the cable: its input captures what the test feeds, its output plays on the
// silent device whose bytes the test reads; the clock moves only when the test says.
class RealTime : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteMainInteger(storekey::DeviceIdIn, InputDevice(kVirtualCableOutput));
    run_ = StartOnSilentOutput();
  }
  void TearDown() override { run_.reset(); }

  TProgramFolders folders_;
  testsupport::TempDir dir_;
  // Counted by the ring's events, which stay set while the program closes in TearDown.
  std::atomic<int> overflows_{0};
  std::atomic<int> empties_{0};
  std::unique_ptr<TProgramRun> run_;
};

TEST_F(RealTime, FlatSlidersPassTheInputUnchangedAndOneSliderRaisesItsBandBy12Db) {
  TForm1* m = run_->Main();
  const auto tone = TwoTones(3 * kFrames);
  VirtualWaveFeedInput(kVirtualCableOutput, tone);
  m->MMRingBuffer1->OnOverlow = [this](TObject*) { ++overflows_; };
  m->MMRingBuffer1->OnEmpty = [this](TObject*) { ++empties_; };
  run_->Driver().ClickMenu("FullDuplex1");
  ASSERT_NE(nullptr, m->MMWaveIn1->GetHandle());
  ASSERT_NE(nullptr, m->MMWaveOut1->GetHandle());
  EXPECT_TRUE(m->TimerDetect->GetEnabled());
  EXPECT_TRUE(m->TimScan->GetEnabled());
  // Long enough for the road's latency (about 0.3 s) and 0.4 s of tone after it.
  const std::vector<std::int16_t> flat = RunRealTime(*run_, kFrames * 3 / 4);
  ASSERT_GT(flat.size(), kFrames);

  // The output is the input, later by the ring's priming and the filter's fixed delay, and
  // 0.02 dB lower (the flat filter's design): within one step of the sample values.
  std::vector<std::int16_t> in(tone.size() / 2);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::int16_t>(tone[2 * i] | (tone[2 * i + 1] << 8));
  const std::size_t best = AlignedOffset(flat, in, 4096, 20000);
  EXPECT_EQ(0, overflows_.load()) << "captures dropped";
  EXPECT_EQ(0, empties_.load()) << "silence put in";
  std::size_t compared = 0;
  for (std::size_t i = 4096; best + i < flat.size() && i < in.size(); ++i, ++compared)
    ASSERT_NEAR(flat[best + i], in[i] * std::pow(10.0, -0.02 / 20), 1.5) << "sample " << i;
  EXPECT_GT(compared, 30000u);

  EXPECT_GT(m->MMPeakDetect2->GetBinPeak(m->MMPeakDetect2->FrequencyToBin(1000)), 0) << "the input detector saw it";
  EXPECT_GT(m->PeakDetect->GetBinPeak(m->PeakDetect->FrequencyToBin(1000)), 0) << "the output detector saw it";

  // One slider at +12 dB raises its band by 12 dB and leaves the other tone as it was.
  const int high = SliderOf(m, 8000);
  const int low = SliderOf(m, 1000);
  ASSERT_GE(high, 0);
  ASSERT_GE(low, 0);
  run_->Driver().Drag("s" + std::to_string(high + 1), 12);
  const std::vector<std::int16_t> raised = RunRealTime(*run_, kFrames * 7 / 10);
  EXPECT_NEAR(12.0, 20 * std::log10(ToneLevel(raised, 8000) / ToneLevel(flat, 8000)), 0.5);
  EXPECT_NEAR(0.0, 20 * std::log10(ToneLevel(raised, 1000) / ToneLevel(flat, 1000)), 0.5);

  // Around 1 kHz a band of the layout is about 110 Hz wide, under three bins of the
  // filter's 1024-point transform, whose smoothing kernel spreads the boost over its
  // neighbours: the tone rises by most of the 12 dB, never more.
  run_->Driver().Drag("s" + std::to_string(high + 1), 0);
  run_->Driver().Drag("s" + std::to_string(low + 1), 12);
  const std::vector<std::int16_t> narrow = RunRealTime(*run_, kFrames * 7 / 10);
  const double narrowGain = 20 * std::log10(ToneLevel(narrow, 1000) / ToneLevel(flat, 1000));
  EXPECT_GT(narrowGain, 9.0);
  EXPECT_LT(narrowGain, 12.5);
  std::printf("a slider at +12 dB raises 1 kHz by %.2f dB\n", narrowGain);
}

// The main window's "Load Mp3,wav" (its button, the key W, the menu) takes the file and
// shows the player; the real-time road runs on, the tone still coming through.
TEST_F(RealTime, TheMainWindowsLoadOfThePlayersFileLeavesRealTimeRunning) {
  TForm1* m = run_->Main();
  VirtualWaveFeedInput(kVirtualCableOutput, Sine(1000, 9000, 3 * kFrames));
  run_->Driver().ClickMenu("FullDuplex1");
  RunRealTime(*run_, kFrames / 4);
  const std::vector<std::pair<const char*, std::function<void()>>> roads = {
      {"button", [this] { run_->Driver().Click("btn_eject"); }},
      {"key W", [this] { run_->Driver().PressKey('W'); }},
      {"menu", [this] { run_->Driver().ClickMenu("WavMp3PlayerRefresher1"); }}};
  for (const auto& [road, load] : roads) {
    SCOPED_TRACE(road);
    const std::string name = dir_.File(std::string(road) + ".wav");
    wavefixture::WriteWav(name, riffbytes::Pcm(16, 2, 44100), Sine(440, 5000, 4410));
    WriteMainString(storekey::WaveFile, name);
    load();
    EXPECT_EQ(name, m->WavFilePlay->GetFileName());
    EXPECT_TRUE(run_->Windows().FrmWavFile->Showing());
    ASSERT_TRUE(m->MMWaveIn1->IsStarted());
    ASSERT_TRUE(m->MMWaveOut1->IsStarted());
    EXPECT_GT(ToneLevel(RunRealTime(*run_, kFrames / 4), 1000, 4096), 8000);
    run_->Windows().FrmWavFile->Close();
  }
}

TEST_F(RealTime, AnOutputThatCannotOpenLeavesTheInputRunningInInputView) {
  TForm1* m = run_->Main();
  TVirtualWaveFault fault;
  fault.OpenError = MMSYSERR_ALLOCATED;
  VirtualWaveInjectFault(kVirtualSilentOutput, fault);
  // Said once, naming the device.
  run_->Env().MessageBoxes.Expect(
      DeviceNotOpenedText(kVirtualSilentOutput, "WaveOutOpen:\n\rThe actual device can't play this format"));
  run_->Driver().ClickMenu("FullDuplex1");
  EXPECT_NE(nullptr, m->MMWaveIn1->GetHandle()) << "the input runs";
  EXPECT_TRUE(m->MMWaveIn1->IsStarted());
  EXPECT_EQ(nullptr, m->MMWaveOut1->GetHandle());
  EXPECT_EQ(TMMQueueMode::qmNone, m->MMRingBuffer1->GetQueueMode());
  EXPECT_EQ(nullptr, m->EQStereo->GetInput()) << "input view has no equalizer";
  EXPECT_FALSE(m->TimScan->GetEnabled()) << "the fall-back does not start the correction";
  EXPECT_EQ(1u, run_->Env().MessageBoxes.Shown().size());
}

// A start that fails anywhere else (here the effect module's restart, once) is named in one
// box with its reason, the input view takes over, and the next Real Time Mode runs through
// the effect.
TEST_F(RealTime, AStartThatFailsAtTheEffectSaysWhyOnceAndTheNextOneRunsThroughIt) {
  TForm1* m = run_->Main();
  testsupport::TLoadedLibrary lib{FAKE_DSP_STREAM_PATH};
  TFakeDspCalls* calls = UseFakeEffect(*run_, lib, FAKE_DSP_STREAM_PATH);
  ASSERT_TRUE(calls);
  VirtualWaveFeedInput(kVirtualCableOutput, Sine(1000, 9000, kFrames));

  calls->FailClears = 1;
  run_->Env().MessageBoxes.Expect(StartFailedText("Unable to restart Module"));
  run_->Driver().ClickMenu("FullDuplex1");
  EXPECT_EQ(1u, run_->Env().MessageBoxes.Shown().size());
  EXPECT_TRUE(m->MMWaveIn1->IsStarted()) << "the input view runs";
  EXPECT_EQ(nullptr, m->MMWaveOut1->GetHandle());
  EXPECT_EQ(TMMQueueMode::qmNone, m->MMRingBuffer1->GetQueueMode());

  run_->Driver().ClickMenu("FullDuplex1");
  EXPECT_EQ(1u, run_->Env().MessageBoxes.Shown().size()) << "no box this time";
  ASSERT_NE(nullptr, m->MMWaveIn1->GetHandle());
  ASSERT_NE(nullptr, m->MMWaveOut1->GetHandle());
  EXPECT_TRUE(m->TimScan->GetEnabled());
  const int processed = calls->Process;
  EXPECT_GE(RunRealTime(*run_, kFrames / 4).size(), kFrames / 2) << "played";
  EXPECT_GT(calls->Process, processed) << "through the effect";
}

}  // namespace
