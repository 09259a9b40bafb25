// Real time on the virtual cable, started the way a user starts it: a tone fed into the
// cable's capture side comes out of the playing device through the equalizer.
#include <cmath>

#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/stored_settings.h"
#include "app/support/program_fixture.h"
#include "app/wizard_form.h"
#include "engine/equalizer.h"
#include "engine/peak_detect.h"
#include "engine/ring_buffer.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/timer.h"
#include "platform/win/virtual/virtual_wave.h"

namespace {

using namespace apptest;

constexpr std::size_t kFrames = 44100;

double Rms(const std::vector<std::int16_t>& Samples, std::size_t From, std::size_t Count) {
  double sum = 0;
  for (std::size_t i = From; i < From + Count; ++i) sum += static_cast<double>(Samples[i]) * Samples[i];
  return std::sqrt(sum / static_cast<double>(Count));
}

// The program on the cable: its input captures what the test feeds, its output plays on the
// silent device whose bytes the test reads; the clock moves only when the test says.
class RealTime : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteMainInteger(storekey::DeviceIdIn, InputDevice(kVirtualCableOutput));
    WriteMainInteger(storekey::DeviceIdOut, OutputDevice(kVirtualSilentOutput));
    VirtualWaveSetClock(TVirtualClock::vcStepped);
    VirtualWaveRecordOutput(kVirtualSilentOutput, true);
    run_ = std::make_unique<TProgramRun>();
    run_->Start();
    run_->Windows().Form2->Close();
    // The plug-in stays out of the road: only the equalizer shapes the sound.
    run_->Driver().SetChecked("chb_comp", false);
  }
  void TearDown() override { run_.reset(); }

  TProgramFolders folders_;
  std::unique_ptr<TProgramRun> run_;
};

TEST_F(RealTime, FlatSlidersPassTheInputUnchangedAndOneSliderRaisesItsBandBy12Db) {
  TForm1* m = run_->Main();
  const auto tone = Sine(1000, 3000, 2 * kFrames);
  VirtualWaveFeedInput(kVirtualCableOutput, tone);
  run_->Driver().ClickMenu("FullDuplex1");
  ASSERT_NE(nullptr, m->MMWaveIn1->GetHandle());
  ASSERT_NE(nullptr, m->MMWaveOut1->GetHandle());
  EXPECT_TRUE(m->TimerDetect->GetEnabled());
  EXPECT_TRUE(m->TimScan->GetEnabled());
  const std::vector<std::int16_t> flat = RunRealTime(*run_, kFrames / 2);
  ASSERT_GT(flat.size(), kFrames / 2);

  // The output is the input, later by the ring's priming and the filter's fixed delay, and
  // 0.02 dB lower (the flat filter's design): within one step of the sample values.
  std::vector<std::int16_t> in(tone.size() / 2);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::int16_t>(tone[2 * i] | (tone[2 * i + 1] << 8));
  std::size_t delay = 0;
  while (delay < flat.size() && flat[delay] == 0) ++delay;
  // The first sample of the tone is 0 and the next ones are small: look for the best match.
  std::size_t best = 0;
  double bestError = 1e300;
  for (std::size_t d = (delay > 64 ? delay - 64 : 0); d <= delay + 64 && d + 20000 < flat.size(); d += 2) {
    double err = 0;
    for (std::size_t i = 0; i < 20000; ++i) err += std::abs(flat[d + i] - in[i]);
    if (err < bestError) bestError = err, best = d;
  }
  std::size_t compared = 0;
  for (std::size_t i = 0; best + i < flat.size() && i < in.size(); ++i, ++compared)
    ASSERT_NEAR(flat[best + i], in[i] * std::pow(10.0, -0.02 / 20), 1.5) << "sample " << i;
  EXPECT_GT(compared, 30000u);
  EXPECT_GT(m->MMPeakDetect2->GetBinPeak(m->MMPeakDetect2->FrequencyToBin(1000)), 0) << "the input detector saw it";
  EXPECT_GT(m->PeakDetect->GetBinPeak(m->PeakDetect->FrequencyToBin(1000)), 0) << "the output detector saw it";

  // The slider of the band around 1 kHz at +12 dB.
  int band = 0;
  for (int k = 0; k < kBandCount; ++k)
    if (std::abs(m->BandCentre(k) - 1000) < std::abs(m->BandCentre(band) - 1000)) band = k;
  ASSERT_LE(m->BandLower(band), 1000);
  ASSERT_GE(m->BandUpper(band), 1000);
  run_->Driver().Drag("s" + std::to_string(band + 1), 12);
  const std::vector<std::int16_t> raised = RunRealTime(*run_, kFrames / 2);
  ASSERT_GT(raised.size(), 20000u);
  const double gain = 20 * std::log10(Rms(raised, raised.size() - 16000, 16000) / Rms(flat, flat.size() - 16000, 16000));
  EXPECT_NEAR(12.0, gain, 0.5);
}

TEST_F(RealTime, AnOutputThatCannotOpenLeavesTheInputRunningInInputView) {
  TForm1* m = run_->Main();
  TVirtualWaveFault fault;
  fault.OpenError = MMSYSERR_ALLOCATED;
  VirtualWaveInjectFault(kVirtualSilentOutput, fault);
  run_->Driver().ClickMenu("FullDuplex1");
  EXPECT_NE(nullptr, m->MMWaveIn1->GetHandle()) << "the input runs";
  EXPECT_TRUE(m->MMWaveIn1->IsStarted());
  EXPECT_EQ(nullptr, m->MMWaveOut1->GetHandle());
  EXPECT_EQ(TMMQueueMode::qmNone, m->MMRingBuffer1->GetQueueMode());
  EXPECT_EQ(nullptr, m->EQStereo->GetInput()) << "input view has no equalizer";
  EXPECT_FALSE(m->TimScan->GetEnabled()) << "the fall-back does not start the correction";
  EXPECT_TRUE(run_->Env().MessageBoxes.Shown().empty());
}

}  // namespace
