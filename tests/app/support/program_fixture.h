#pragma once
// What the main program's tests share: a program folder of their own (the shipped data and,
// unless left out, the plug-in), an empty user data folder and settings store, and the
// program's windows started on them through the forms layer's fakes.

#include <atomic>
#include <functional>
#include <memory>

#include <QImage>
#include <string>
#include <vector>

#include "app/program_windows.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/forms/services.h"
#include "engine/fake_plugins/fake_calls.h"
#include "support/loaded_library.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace apptest {

// The program folder, user data folder and store folder of one test, set in the
// environment while the object lives. The store and data folders start empty.
class TProgramFolders {
 public:
  explicit TProgramFolders(bool WithPlugIn = true);
  TProgramFolders(const TProgramFolders&) = delete;
  TProgramFolders& operator=(const TProgramFolders&) = delete;
  const std::string& ProgramFolder() const { return program_; }
  const std::string& DataFolder() const { return data_; }
  // Links a built library into the program folder under its own file name, where the
  // program looks for it.
  void LinkLibrary(const std::string& Built) const;

 private:
  testsupport::TempDir dir_;
  std::string program_ = dir_.File("program"), data_ = dir_.File("data"), config_ = dir_.File("config");
  testsupport::ScopedEnv home_{"AURALUX_HOME", program_};
  testsupport::ScopedEnv dataDir_{"AURALUX_DATA_DIR", data_};
  testsupport::ScopedEnv configDir_{"AURALUX_CONFIG_DIR", config_};
};

// One run of the program: the start-up wiring, the windows made in their order, and the
// main window shown (its first showing) by Start. Closing the main window is a normal end.
class TProgramRun {
 public:
  TProgramRun();
  ~TProgramRun();
  TProgramRun(const TProgramRun&) = delete;
  TProgramRun& operator=(const TProgramRun&) = delete;

  formstest::FormsTestEnvironment& Env() { return *env_; }
  const TProgramWindows& Windows() const { return windows_; }
  TForm1* Main() const { return windows_.Form1; }
  formstest::FormDriver Driver() const;
  // The first showing of the main window, then the events it left.
  void Start();
  // From now on boxes, dialogs and modal windows are Qt's own (on a real X server); the
  // clock, shell and cursor stay the fakes. Returns the services in force before, to put back.
  TFormsServices UseDesktopDialogs();
  // The user closes the main window.
  void Close();
  // Bytes the input device has handed on since the run began (any thread).
  std::size_t Captured() const { return captured_->load(); }
  // Buffers the output side has pulled through the input analysis since the run began.
  std::size_t Pulled() const { return pulled_->load(); }

 private:
  std::unique_ptr<formstest::FormsTestEnvironment> env_;
  TProgramWindows windows_;
  bool closed_ = false;
  std::shared_ptr<std::atomic<std::size_t>> captured_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::shared_ptr<std::atomic<std::size_t>> pulled_ = std::make_shared<std::atomic<std::size_t>>(0);
  // Of the real-time run: frames the clock let each device move, and bytes played.
  std::size_t granted_ = 0;
  std::size_t played_ = 0;
  friend std::vector<std::int16_t> RunRealTime(TProgramRun& Run, std::size_t Frames);
};

// The device number of the named virtual device (-2 when there is none).
std::int32_t InputDevice(const char* Name);
std::int32_t OutputDevice(const char* Name);

// Where pictures for a person to look at go ($AURALUX_TEST_OUTPUT/app, else the build
// folder's test-output/app).
std::string OutputFolder();

// 16-bit stereo PCM of a sine at Frequency Hz and Amplitude (of 32767), Frames long.
std::vector<std::uint8_t> Sine(double Frequency, double Amplitude, std::size_t Frames);

// One period of Period frames (a power of two) of pink noise shaped by Gain: every bin of
// the period gets the amplitude of a 1/f power spectrum times Gain(frequency at 44.1 kHz), at
// a random phase; the samples scaled to Rms. Repeated, each period holds every frequency at
// exactly its level.
std::vector<double> PinkNoisePeriod(int Period, const std::function<double(double)>& Gain, double Rms);
// Frames frames of 16-bit stereo, both channels alike, repeating Period.
std::vector<std::uint8_t> Repeat(const std::vector<double>& Period, std::size_t Frames);

// The amplitude of Frequency in the left channel of 16-bit stereo at 44.1 kHz, over Frames
// frames from frame From (Goertzel); -1 when the samples end before.
double ToneAmplitude(const std::vector<std::int16_t>& Stereo, double Frequency, std::size_t From, std::size_t Frames);

// The 16-bit PCM a file decodes to through the program's file source, read as a driver
// reads it; empty (and a failure) when the source takes no such file.
std::vector<std::int16_t> DecodedPcm(const std::string& Name);

// Where Played (16-bit stereo) best follows Source (16-bit stereo) over Source's samples
// From .. To: the sample offset, searched over Span samples from Played's first sound (the
// road's latency and the equalizer's fixed delay before it).
std::size_t AlignedOffset(const std::vector<std::int16_t>& Played, const std::vector<std::int16_t>& Source,
                          std::size_t From, std::size_t To, std::size_t Span = 2048);

// Moves the virtual clock up to Frames frames in steps of Step while Playing(), serving the
// main thread's queue; each step waits (5 s at most) until the output has played the step
// or stopped. Collect takes what was played so far and answers the samples taken in all.
void AdvanceWhilePlaying(TProgramRun& Run, std::size_t Frames, std::int64_t Step, const std::function<bool()>& Playing,
                         const std::function<std::size_t()>& Collect);

// Runs the main window in real time on the virtual cable with a stepped clock: the input
// "Virtual Cable Output" is fed Input, "Virtual Silent Output" plays; the clock moves Frames
// frames in small steps while the main thread's queue is served. Returns what was played.
std::vector<std::int16_t> RunRealTime(TProgramRun& Run, std::size_t Frames);

// A program playing on "Virtual Silent Output", whose bytes are kept, with a clock the test
// moves; started, the wizard closed, and the plug-in out of the road (only the equalizer
// shapes the sound).
std::unique_ptr<TProgramRun> StartOnSilentOutput();

// A user whose sound setup is confirmed, on the virtual cable with a 1 kHz tone playing into
// it: the program starts straight into real time and runs a second of it.
void PrepareTone(TProgramRun& Run);
// The main window as it shows now.
QImage GrabMainWindow(TProgramRun& Run);

// The main window's effect plug-in made the fake effect library at Path, which Library holds
// loaded: its module 0 runs, the effect is on, and its calls are counted (and made to fail
// when a test asks) in what this returns; nullptr when the library has no count.
TFakeDspCalls* UseFakeEffect(TProgramRun& Run, const testsupport::TLoadedLibrary& Library, const char* Path);

}  // namespace apptest
