#pragma once
// The effect engine: harmonic bass, drum bass, treble exciter, ambience, dry level and
// master volume with automatic gain, ending in the look-ahead limiter and the plain or
// Boosted output stage. All arithmetic is double precision on fixed arrays.
//
// Threads. Process runs on a host's audio thread and owns every piece of DSP state. The
// setters, ClearState and the switches run on the window thread: they only store the new
// value and raise a request flag, and the next Process call applies the requests with the
// formulas below before it touches the buffer. So a window change reaches the audio at the
// start of the next buffer, and neither thread ever sees the other's half-written state.
// Process serialises itself, so two hosts in one process may call it from two threads.
//
// Silence. A silent buffer that meets the engine at rest (every filter history, reverb line,
// limiter delay slot and Boosted shelf below kRestLevel, far below what any gain in the chain
// could lift to an output step) passes untouched: only the auto gain and the limiter's
// envelope advance, exactly as the full chain would advance them. Tails, the reverb's
// included, run through the full chain until they have died away that far.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "plugin/boost_stage.h"
#include "plugin/filters.h"
#include "plugin/limiter.h"
#include "plugin/reverb.h"

// 10^(dB/20).
double DbToGain(double Db);
// 20·log10(G).
double GainToDb(double G);
// The volume slider's scale: 0.4·V − 20 dB.
double SliderToDb(std::int32_t V);
// The inverse of SliderToDb, truncated toward zero and held to 0..100. A step is never lost
// to the rounding error of a dB → gain → dB round trip.
std::int32_t DbToSlider(double Db);

class EffectEngine {
 public:
  static constexpr std::int32_t kMinRate = 1000;
  static constexpr std::int32_t kMaxRate = 768000;

  EffectEngine();
  virtual ~EffectEngine();
  EffectEngine(const EffectEngine&) = delete;
  EffectEngine& operator=(const EffectEngine&) = delete;

  // Audio thread. Processes NumSamples frames of Samples in place and returns NumSamples
  // (0 for a negative count). Buffers that are not 16-bit, have no channels, or come at a
  // rate outside kMinRate..kMaxRate pass untouched. Mono runs the first channel's state
  // (the second channel's filters hear silence meanwhile); two or more channels run the
  // first two of every frame and leave the rest as they are.
  std::int32_t Process(std::int16_t* Samples, std::int32_t NumSamples, std::int32_t Bps,
                       std::int32_t Nch, std::int32_t Srate);

  // Window thread. Slider values are held to 0..100; SetVolume takes decibels, held to
  // −20..+20, and ignores a value that is not a number.
  void SetVolume(double Db);
  void SetHarmBass(std::int32_t V);
  void SetHarmBassRange(std::int32_t V);
  void SetDrumBass(std::int32_t V);
  void SetDrumBassRange(std::int32_t V);
  void SetDry(std::int32_t V);
  void SetHarmTreble(std::int32_t V);
  void SetHarmTrebleRange(std::int32_t V);
  void SetAmbience(std::int32_t V);
  void SetAmbienceRange(std::int32_t V);
  // Silences the reverb and the limiter's delay lines at the start of the next buffer.
  void ClearState();
  // Forgets everything the stream left at the start of the next buffer: the filter histories,
  // the reverb, the limiter (its gain and its delay) and the Boosted shelf, and the auto gain
  // goes back to 1. The settings stay; the next buffer comes out as the first one after the
  // engine was made and set up. Any thread.
  void ClearStream();
  // Any thread. The frames by which Process' output trails its input with the settings set
  // now (those not yet applied included): the limiter's look-ahead, and the exciter's delay
  // of the dry path while the treble exciter is on.
  std::int32_t Latency() const;

  // Any thread. Turning the power off also clears the state, so the first 512 samples after
  // it comes back on are silent rather than stale.
  bool GetPower() const { return power_.load(std::memory_order_relaxed); }
  void SetPower(bool Value);
  bool GetBoosted() const { return boosted_.load(std::memory_order_relaxed); }
  void SetBoosted(bool Value) { boosted_.store(Value, std::memory_order_relaxed); }

  // Any thread. The master volume as the last SetVolume set it (10.0 before any).
  double GetVolume() const;
  // Any thread. Master volume × auto gain as the audio thread left them after its last
  // buffer, for the volume display.
  double GetGainProduct() const { return gainProduct_.load(std::memory_order_relaxed); }

  // The audio thread, or any thread once Process has returned: whether the last buffer was
  // silence that met the engine at rest.
  bool Resting() const { return resting_; }

 private:
  enum Request : std::uint32_t {
    kVolumeRequest = 1u << 0,
    kSliderRequest0 = 1u << 1,  // one bit per slider after Volume, in setter order
    kClearRequest = 1u << 10,
    kStreamRequest = 1u << 11,
  };
  // Frames per stage: the chain runs a block through its filters, then the reverb, then the
  // auto gain, the limiter and the output.
  static constexpr std::int32_t kBlock = 256;
  // A state this small moves no output step through the chain's largest gains: +20 dB of
  // volume, the sections' resonance and the saturator's slope at zero together stay far
  // below 10^6.
  static constexpr double kRestLevel = 1e-6;
  // Frames of quiet after which every reverb cell has been rewritten at least once.
  static constexpr std::int32_t kReverbSpan = vivifier::ReverbChannel::kCombCells;

  enum Slider { kHarmBass, kHarmBassRange, kDrumBass, kDrumBassRange, kDry, kHarmTreble,
                kHarmTrebleRange, kAmbience, kAmbienceRange, kSliderCount };

  void RequestSlider(Slider S, std::int32_t V);
  void ApplyRequests();
  void ApplySlider(Slider S, std::int32_t V);
  void ApplyVolume(double Db);
  void ChangeRate(std::int32_t Srate);
  void DesignFilters();
  void ClearReverb();
  void ResetStream();
  static bool InputSilent(const std::int16_t* Samples, std::int32_t Frames, std::int32_t Stride,
                          int Channels);
  bool AtRest(int Channels, bool Boosted) const;
  void Rest(std::int32_t Frames, int Channels);
  // One block of at most kBlock frames; Silent when the input is, to watch the reverb die.
  template <int Channels>
  void Run(std::int16_t* Samples, std::int32_t Frames, std::int32_t Stride, bool Boosted,
           bool Silent);
  // DC blocker to exciter: the dry and excited value and the bass of every frame.
  template <int Channels>
  void Shape(const std::int16_t* Samples, std::int32_t Frames, std::int32_t Stride);
  // The reverb's mix, the volume and auto gain, the limiter and the output stage.
  template <int Channels>
  void Finish(std::int16_t* Samples, std::int32_t Frames, std::int32_t Stride, bool Boosted);

  // Window side: the latest values and the requests not yet applied.
  std::atomic<bool> power_{true};
  std::atomic<bool> boosted_{false};
  std::atomic<double> volumeDb_{20.0};
  std::array<std::atomic<std::int32_t>, kSliderCount> sliderTarget_{};
  std::atomic<std::uint32_t> requests_{0};
  std::atomic<double> gainProduct_{10.0};

  // Audio side: everything below belongs to the thread inside Process.
  std::mutex processLock_;
  bool harmBassOn_ = false;
  bool drumBassOn_ = false;
  bool trebleOn_ = false;
  bool ambienceOn_ = false;
  double harmBassLevel_ = 0.0;
  double harmBassDrive_ = 0.0;
  double drumBassLevel_ = 0.0;
  double trebleLevel_ = 0.0;
  double trebleShape_ = 0.0;
  double ambienceRange_ = 0.0;
  double dryLevel_ = 0.0;
  double drumRange_ = 0.0;
  double volume_ = 10.0;
  double autoGain_ = 1.0;
  std::int32_t sampleRate_ = 44100;
  double riseFactor_ = 1.0;
  double dryFactor_ = 1.0;
  double wet_ = 0.0;

  // The per-channel sections hold both channels, one in each half of a pair.
  using Pair = vivifier::ChannelPair;
  vivifier::DcBlockerOf<Pair> dcBlocker_{};
  std::array<vivifier::RlcLowPass, 4> harmSection_{};  // S1..S4, on the mean of the channels
  vivifier::RlcLowPassOf<Pair> drumSection5_{};
  vivifier::RlcLowPassOf<Pair> drumSection6_{};
  vivifier::DryHighPassOf<Pair> highPass_{};
  std::array<double, 4> exciterTap_{};
  int exciterDelay_ = 1;
  std::array<Pair, 4> dryHistory_{};  // newest first
  std::array<vivifier::ReverbChannel, 2> reverb_{};
  vivifier::LookAheadLimiter limiter_;
  vivifier::BoostStage boost_;

  // One block between the stages, both channels of a frame in one pair.
  std::array<Pair, kBlock> chain_{};
  std::array<Pair, kBlock> bass_{};
  std::array<double, kBlock> harmBand_{};  // the saturator's input, then its output
  std::array<Pair, kBlock> reverbOut_{};
  // The dry path of a block after three frames of the one before, and a spare frame.
  std::array<Pair, kBlock + 4> dryRun_{};
  std::array<double, kBlock> peak_{};  // the larger magnitude of each frame's chain values
  // Frames since the reverb last held or met a value of kRestLevel or more (up to
  // kReverbSpan), and since the chain last gave the limiter one (up to its length).
  std::int32_t reverbQuiet_ = kReverbSpan;
  std::int32_t outputQuiet_ = vivifier::LookAheadLimiter::kLength;
  bool resting_ = false;
};
