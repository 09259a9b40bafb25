#include "app/support/program_fixture.h"

#include <chrono>
#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <thread>
#include <cstdlib>
#include <filesystem>

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/windows/main_form.h"
#include "app/startup_wiring.h"
#include "app/logic/stored_settings.h"
#include "app/windows/wizard_form.h"
#include "engine/dsp_plugin.h"
#include "engine/fft.h"
#include "engine/peak_detect.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/wave_fixture.h"
#include "platform/forms/form.h"
#include "platform/win/virtual/virtual_wave.h"

namespace fs = std::filesystem;

namespace apptest {

TProgramFolders::TProgramFolders(bool WithPlugIn) {
  fs::create_directories(program_ + "/Project");
  fs::create_directories(data_);
  fs::create_directories(config_);
  const fs::path source = AURALUX_SOURCE_DIR "/data";
  fs::copy_file(source / "Equalizer.dat", program_ + "/Equalizer.dat");
  fs::copy_file(source / "Equalizer.cob", program_ + "/Equalizer.cob");
  fs::copy_file(source / "Project" / "Default.prj", program_ + "/Project/Default.prj");
  for (const char* folder : {"skins", "Help", "Stereomix"}) fs::create_directory_symlink(source / folder, program_ + "/" + folder);
  fs::create_symlink(source / "splash.png", program_ + "/splash.png");
  if (WithPlugIn) LinkLibrary(DSP_VIV_PATH);
}

void TProgramFolders::LinkLibrary(const std::string& Built) const {
  fs::create_symlink(Built, fs::path(program_) / fs::path(Built).filename());
}

TProgramRun::TProgramRun() : env_(std::make_unique<formstest::FormsTestEnvironment>()) {
  WireProgramStartUp();
  windows_ = CreateProgramWindows(env_->App());
  // The window leaves these events free: the tests count the input's captures and the
  // output's pulls with them.
  windows_.Form1->MMWaveIn1->OnBufferReady = [captured = captured_](TObject*, PWaveHdr Header) {
    *captured += Header->dwBytesRecorded;
  };
  windows_.Form1->MMPeakDetect2->OnBufferLoad = [pulled = pulled_](TObject*, PWaveHdr, bool&) { ++*pulled; };
}

TProgramRun::~TProgramRun() {
  if (!closed_) Close();
  env_.reset();
  VirtualWaveResetHooks();
}

formstest::FormDriver TProgramRun::Driver() const { return formstest::FormDriver(windows_.Form1); }

void TProgramRun::Start() {
  windows_.Form1->Show();
  env_->Pump();
}

TFormsServices TProgramRun::UseDesktopDialogs() {
  TFormsServices Services;
  Services.Shell = &env_->Shell;
  Services.Cursor = &env_->Cursor;
  Services.Clock = &env_->Clock;
  return InstallFormsServices(Services);
}

void TProgramRun::Close() {
  closed_ = true;
  windows_.Form1->Close();
  env_->Pump();
}

namespace {

template <class NameOf>
std::int32_t FindDevice(std::int32_t Count, NameOf Name, const char* Wanted) {
  for (std::int32_t I = 0; I < Count; ++I)
    if (Name(I) == Wanted) return I;
  return -2;
}

}  // namespace

std::int32_t InputDevice(const char* Name) {
  return FindDevice(static_cast<std::int32_t>(waveInGetNumDevs()), GetWaveInDeviceName, Name);
}

std::int32_t OutputDevice(const char* Name) {
  return FindDevice(static_cast<std::int32_t>(waveOutGetNumDevs()), GetWaveOutDeviceName, Name);
}

std::string OutputFolder() {
  const char* env = std::getenv("AURALUX_TEST_OUTPUT");
  const fs::path folder = (env && *env ? fs::path(env) : fs::path(AURALUX_TEST_OUTPUT_DEFAULT)) / "app";
  fs::create_directories(folder);
  return folder.string();
}

std::vector<std::uint8_t> Sine(double Frequency, double Amplitude, std::size_t Frames) {
  std::vector<std::uint8_t> data(Frames * 4);
  for (std::size_t i = 0; i < Frames; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(Amplitude * std::sin(2 * M_PI * Frequency * i / 44100.0)));
    for (int c = 0; c < 2; ++c) {
      data[i * 4 + c * 2] = static_cast<std::uint8_t>(v & 0xFF);
      data[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
  }
  return data;
}

std::vector<double> PinkNoisePeriod(int Period, const std::function<double(double)>& Gain, double Rms) {
  std::vector<std::complex<double>> spectrum(static_cast<std::size_t>(Period));
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> phase(0, 2 * M_PI);
  for (int b = 1; b < Period / 2; ++b) {
    const double f = b * 44100.0 / Period;
    spectrum[b] = std::polar(Gain(f) / std::sqrt(f), phase(random));
    spectrum[Period - b] = std::conj(spectrum[b]);
  }
  std::vector<float> data(2 * static_cast<std::size_t>(Period));
  for (int b = 0; b < Period; ++b) {
    data[2 * b] = static_cast<float>(spectrum[b].real());
    data[2 * b + 1] = static_cast<float>(spectrum[b].imag());
  }
  TFFTComplexPlan* plan = CreateComplexFft(static_cast<int>(std::lround(std::log2(Period))));
  RunComplexFft(plan, data.data(), -1);
  FreeComplexFft(plan);
  std::vector<double> samples(static_cast<std::size_t>(Period));
  for (int n = 0; n < Period; ++n) samples[n] = data[2 * n];
  const double rms = std::sqrt(std::inner_product(samples.begin(), samples.end(), samples.begin(), 0.0) / Period);
  for (double& s : samples) s *= Rms / rms;
  return samples;
}

std::vector<std::uint8_t> Repeat(const std::vector<double>& Period, std::size_t Frames) {
  std::vector<std::uint8_t> data(Frames * 4);
  for (std::size_t i = 0; i < Frames; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(Period[i % Period.size()]));
    for (int c = 0; c < 2; ++c) {
      data[i * 4 + c * 2] = static_cast<std::uint8_t>(v & 0xFF);
      data[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
  }
  return data;
}

double ToneAmplitude(const std::vector<std::int16_t>& Stereo, double Frequency, std::size_t From, std::size_t Frames) {
  if ((From + Frames) * 2 > Stereo.size()) return -1;
  const double w = 2 * M_PI * Frequency / 44100.0;
  double s1 = 0, s2 = 0;
  for (std::size_t i = From; i < From + Frames; ++i) {
    const double s0 = Stereo[2 * i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return 2 * std::sqrt(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / static_cast<double>(Frames);
}

std::vector<std::int16_t> DecodedPcm(const std::string& Name) {
  TComponentPtr<TComponent> owner(new TComponent(nullptr));
  auto* file = new TMMAudioFile(owner.get());
  file->SetFileName(Name);
  EXPECT_FALSE(file->IsEmpty()) << Name;
  std::vector<std::uint8_t> bytes;
  if (file->IsEmpty()) return {};
  file->OpenChain(8192);
  file->StartChain();
  std::vector<std::uint8_t> buffer(8192);
  for (bool more = true; more;) {
    const std::int64_t got = file->ReadBuffer(buffer.data(), static_cast<std::int64_t>(buffer.size()), more);
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    if (got == 0) break;
  }
  file->StopChain();
  file->CloseChain();
  return wavefixture::AsSamples16(bytes);
}

std::size_t AlignedOffset(const std::vector<std::int16_t>& Played, const std::vector<std::int16_t>& Source,
                          std::size_t From, std::size_t To, std::size_t Span) {
  // The filter's kernel rings up to a quarter of its length before the sound's onset, and a
  // sound that fades in is silent for a while after it: the offset is searched around the
  // first sound, and the onset itself is left out (From).
  std::size_t first = 0;
  while (first < Played.size() && Played[first] == 0) ++first;
  first = first > Span / 4 ? (first - Span / 4) & ~std::size_t{1} : 0;
  std::size_t best = first;
  double bestError = 1e300;
  for (std::size_t d = first; d <= first + Span && d + To < Played.size(); d += 2) {
    double err = 0;
    for (std::size_t i = From; i < To && i < Source.size(); ++i) err += std::abs(Played[d + i] - Source[i]);
    if (err < bestError) bestError = err, best = d;
  }
  return best;
}

void AdvanceWhilePlaying(TProgramRun& Run, std::size_t Frames, std::int64_t Step, const std::function<bool()>& Playing,
                         const std::function<std::size_t()>& Collect) {
  for (std::size_t moved = 0; moved < Frames && Playing(); moved += static_cast<std::size_t>(Step)) {
    const std::size_t before = Collect();
    VirtualWaveAdvance(Step);
    // Not a failure bound: at the file's end the output stops collecting, and the loop goes on
    // to the next step after this wait; what lags under load is caught up by later steps.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      Run.Env().Pump();
      if (Collect() >= before + static_cast<std::size_t>(Step) * 2 || !Playing()) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
  }
}

std::vector<std::int16_t> RunRealTime(TProgramRun& Run, std::size_t Frames) {
  // Both devices started at the same frame of the stepped clock, with buffers of 8192 bytes;
  // the output pulled its 4 buffers when it started and pulls again for each one it played.
  constexpr std::size_t kBufferBytes = 8192;
  constexpr std::size_t kOutputBuffers = 4;
  constexpr std::size_t kFrameBytes = 4;
  constexpr std::size_t kPeriod = 44100 / kVirtualPeriodsPerSecond;
  constexpr std::int64_t Step = 1024;
  std::vector<std::uint8_t> played;
  auto collect = [&] {
    const auto more = VirtualWaveTakePlayed(kVirtualSilentOutput);
    played.insert(played.end(), more.begin(), more.end());
    Run.played_ += more.size();
  };
  // The buffers either device has finished once the clock moved Granted frames: those that
  // end within the periods moved in full.
  auto buffersDone = [](std::size_t Granted) { return Granted / kPeriod * kPeriod * kFrameBytes / kBufferBytes; };
  // Serves the main thread's queue (where the output refills in window mode) until Done.
  auto waitUntil = [&](const std::function<bool()>& Done, const char* What) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      Run.Env().Pump();
      collect();
      if (Done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << What << " did not follow the clock: " << Run.granted_ << " frames moved, "
                      << Run.played_ << " bytes played, " << Run.Pulled() << " buffers pulled, " << Run.Captured()
                      << " bytes captured";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  // Each step moves the output first and waits until it has played its share and pulled
  // again for every buffer it finished, then moves the input as far and waits until it has
  // handed on every buffer it filled. Both finish their buffers at the same frames, so the
  // small ring between them sees each pull before the push of the same step, in every run
  // alike: it holds two buffers before a pull and one after it, and neither overflows nor
  // runs empty however slowly the threads are scheduled.
  for (std::size_t moved = 0; moved < Frames; moved += Step) {
    Run.granted_ += Step;
    const std::size_t done = buffersDone(Run.granted_);
    VirtualWaveAdvance(Step, kVirtualSilentOutput);
    if (!waitUntil([&] { return Run.played_ >= Run.granted_ * kFrameBytes && Run.Pulled() >= kOutputBuffers + done; },
                   "the output"))
      break;
    VirtualWaveAdvance(Step, kVirtualCableOutput);
    if (!waitUntil([&] { return Run.Captured() >= done * kBufferBytes; }, "the input")) break;
  }
  std::vector<std::int16_t> samples(played.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(played[2 * i] | (played[2 * i + 1] << 8));
  return samples;
}

// The stepped real-time runs hand the input's buffers over on the main thread, as the output's
// are: a capture is then in the ring once the input's wait sees it counted. On the input's own
// thread the count comes before the ring has the buffer, and the next step's pull could come
// between the two, so the ring's order would depend on the scheduling.
void InputOnTheMainThread() {
  WriteMainInteger(storekey::CBModeIn, static_cast<std::int32_t>(TMMCBMode::cmWindow));
}

std::unique_ptr<TProgramRun> StartOnSilentOutput() {
  InputOnTheMainThread();
  WriteMainInteger(storekey::DeviceIdOut, OutputDevice(kVirtualSilentOutput));
  VirtualWaveSetClock(TVirtualClock::vcStepped);
  VirtualWaveRecordOutput(kVirtualSilentOutput, true);
  auto Run = std::make_unique<TProgramRun>();
  Run->Start();
  Run->Windows().Form2->Close();
  Run->Driver().SetChecked("chb_comp", false);
  return Run;
}

void PrepareTone(TProgramRun& Run) {
  InputOnTheMainThread();
  WriteMainInteger(storekey::DeviceIdIn, InputDevice(kVirtualCableOutput));
  WriteMainInteger(storekey::DeviceIdOut, OutputDevice(kVirtualSilentOutput));
  WriteMainInteger(storekey::SoundSetupOkay, 1);
  VirtualWaveSetClock(TVirtualClock::vcStepped);
  VirtualWaveRecordOutput(kVirtualSilentOutput, true);
  VirtualWaveFeedInput(kVirtualCableOutput, Sine(1000, 12000, 3 * 44100));
  Run.Start();
  RunRealTime(Run, 44100);
}

QImage GrabMainWindow(TProgramRun& Run) {
  Run.Env().Pump();
  QCoreApplication::processEvents();
  return Run.Main()->Widget()->grab().toImage();
}

TFakeDspCalls* UseFakeEffect(TProgramRun& Run, const testsupport::TLoadedLibrary& Library, const char* Path) {
  const TFakeDspCallsEntry Entry = Library.Function("fakeDspCalls");
  if (!Entry) return nullptr;
  TMMDSPPlugin* PlugIn = Run.Main()->DSPPlugin;
  if (!PlugIn->LoadPlugIn(Path)) return nullptr;
  PlugIn->OpenPlugIn();
  PlugIn->SelectModule(0);
  PlugIn->InitModule();
  Run.Driver().SetChecked("chb_comp", true);
  return Entry();
}

}  // namespace apptest
