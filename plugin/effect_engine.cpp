#include "plugin/effect_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using vivifier::SaturateToInt16;

namespace {

// Reverb tails and filter histories decay into subnormal numbers after the input stops,
// which costs the audio thread many times its normal time. Flush them to zero while the
// engine runs and give the host its own floating-point mode back afterwards.
class DenormalGuard {
 public:
#if defined(__SSE__)
  DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
  ~DenormalGuard() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#endif
};

double Taper(std::int32_t V) { return 1.0 - std::log10(1.0 + 0.09 * (100 - V)); }

// ln(1 + i/128) at every step of the mantissa, and the reciprocal it was taken of, for Ln.
struct LogTable {
  static constexpr int kSteps = 128;
  std::array<double, kSteps + 1> reciprocal{}, log{};
  LogTable() {
    for (int i = 0; i <= kSteps; ++i) {
      reciprocal[i] = 1.0 / (1.0 + double(i) / kSteps);
      log[i] = -std::log(reciprocal[i]);
    }
  }
};
const LogTable kLogs;

using vivifier::ChannelPair;
using PairBits = std::uint64_t __attribute__((vector_size(16)));
using Quad = double __attribute__((vector_size(32)));
using QuadBits = std::uint64_t __attribute__((vector_size(32)));

// The bits of a vector of doubles, lane for lane.
template <class V>
struct BitsOfVector;
template <>
struct BitsOfVector<ChannelPair> {
  using Type = PairBits;
};
template <>
struct BitsOfVector<Quad> {
  using Type = QuadBits;
};

// ln X within a few units in the last place for finite X >= 1, the saturator's arguments,
// for every lane at once: X = 2^e·m with m in [1, 2), m = c·(1 + r) for the nearest step c
// of the table, so |r| <= 1/256 and ln(1 + r) needs six terms of its series. Inline and
// without a library call, so the filters around it keep their state in registers. ln 1 is
// exactly 0.
template <class V>
[[gnu::always_inline]] inline V Ln(V X) {
  using Bits = typename BitsOfVector<V>::Type;
  constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 52) - 1;
  constexpr std::uint64_t kOne = std::bit_cast<std::uint64_t>(1.0);
  // 2^52 + the biased exponent, read as a double, less 2^52 and the bias: e exactly.
  // (A cast between vectors of one size keeps the bits.)
  constexpr std::uint64_t kTwoTo52 = std::bit_cast<std::uint64_t>(4503599627370496.0);
  const Bits bits = (Bits)X;
  const V e = (V)((bits >> 52) | kTwoTo52) - 4503599627370496.0 - 1023.0;
  const V m = (V)((bits & kMantissa) | kOne);
  const Bits i = (((bits & kMantissa) >> 44) + 1) >> 1;
  V reciprocal, log;
  for (int lane = 0; lane < int(sizeof(V) / sizeof(double)); ++lane) {
    reciprocal[lane] = kLogs.reciprocal[i[lane]];
    log[lane] = kLogs.log[i[lane]];
  }
  const V r = m * reciprocal - 1.0;
  // r − r²/2 + r³/3 − r⁴/4 + r⁵/5 − r⁶/6 in pairs, for a short chain of dependent steps.
  const V r2 = r * r;
  const V series = r + r2 * ((r * (1.0 / 3) - 0.5) + r2 * ((r * 0.2 - 0.25) + r2 * (-1.0 / 6)));
  return e * std::numbers::ln2 + log + series;
}

// The harmonic bass saturator: 150000·log10(1 + 9·log10(1 + k·|U|)) with U's sign, through
// the natural logarithm, for every lane at once.
template <class V>
[[gnu::always_inline]] inline V Saturate(V U) {
  constexpr double k = 9.0 / 150000.0;
  constexpr double toLog10 = 1.0 / std::numbers::ln10;
  const V magnitude = U < 0.0 ? -U : U;
  const V inner = Ln(1.0 + k * magnitude) * toLog10;
  const V w = 150000.0 * toLog10 * Ln(1.0 + 9.0 * inner);
  return U < 0.0 ? -w : w;
}

// sin X within 1e-13 for two frames' channels at once, all in vector arithmetic, which the
// AVX2 version of the block loops runs four values to an instruction: X = k·π + y with k the
// nearest integer to X/π, |y| <= π/2, sin X = (−1)^k·sin y, and sin y by its series to y^17.
// Inline and without a library call or a table.
[[gnu::always_inline]] inline Quad Sine(Quad X) {
  using V = Quad;
  using Bits = QuadBits;
  // Adding 1.5·2^52 rounds to an integer, which then sits in the low bits of the mantissa.
  constexpr double kRound = 6755399441055744.0;
  const V shifted = X * std::numbers::inv_pi + kRound;
  const V k = shifted - kRound;
  const V y = X - k * std::numbers::pi, y2 = y * y;
  constexpr double c3 = -1.0 / 6, c5 = 1.0 / 120, c7 = -1.0 / 5040, c9 = 1.0 / 362880,
                   c11 = -1.0 / 39916800, c13 = 1.0 / 6227020800, c15 = -1.0 / 1307674368000,
                   c17 = 1.0 / 355687428096000;
  // The terms in pairs and quadruples, for a short chain of dependent steps.
  const V y4 = y2 * y2, y8 = y4 * y4;
  const V series =
      y + y * y2 *
              (((c3 + y2 * c5) + y4 * (c7 + y2 * c9)) +
               y8 * ((c11 + y2 * c13) + y4 * (c15 + y2 * c17)));
  // An odd k flips the sign.
  // A cast between vectors of one size keeps the bits. (The undefined-behaviour sanitizer
  // reports a std::bit_cast of these wide vectors in a thread as a load through null.)
  const Bits odd = (Bits)shifted << 63;
  return (V)((Bits)series ^ odd);
}

// Both channels of two frames from P on, as one quadruple.
[[gnu::always_inline]] inline Quad TwoFrames(const ChannelPair* P) {
  return Quad{P[0][0], P[0][1], P[1][0], P[1][1]};
}

}  // namespace

double DbToGain(double Db) { return std::pow(10.0, Db / 20.0); }

double GainToDb(double G) { return 20.0 * std::log10(G); }

double SliderToDb(std::int32_t V) { return 0.4 * V - 20.0; }

std::int32_t DbToSlider(double Db) {
  // The epsilon absorbs the error of 10^(dB/20) followed by 20·log10, which otherwise drops
  // exact slider steps (1, 3, 6, ...) by one and lets a stored volume creep down per session.
  const double v = std::trunc((Db + 20.0) * 2.5 + 1e-9);
  if (!(v == v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, 0.0, 100.0));
}

EffectEngine::EffectEngine() {
  riseFactor_ = std::pow(10.0, 1.0 / (20.0 * sampleRate_));
  DesignFilters();
  for (int c = 0; c < 2; ++c) {
    reverb_[c].Setup(sampleRate_, c == 1);
    reverb_[c].SetRange(ambienceRange_, sampleRate_);
  }
}

EffectEngine::~EffectEngine() = default;

void EffectEngine::SetVolume(double Db) {
  if (!(Db == Db)) return;
  volumeDb_.store(std::clamp(Db, -20.0, 20.0), std::memory_order_relaxed);
  requests_.fetch_or(kVolumeRequest, std::memory_order_release);
}

void EffectEngine::RequestSlider(Slider S, std::int32_t V) {
  sliderTarget_[S].store(std::clamp(V, 0, 100), std::memory_order_relaxed);
  requests_.fetch_or(kSliderRequest0 << S, std::memory_order_release);
}

void EffectEngine::SetHarmBass(std::int32_t V) { RequestSlider(kHarmBass, V); }
void EffectEngine::SetHarmBassRange(std::int32_t V) { RequestSlider(kHarmBassRange, V); }
void EffectEngine::SetDrumBass(std::int32_t V) { RequestSlider(kDrumBass, V); }
void EffectEngine::SetDrumBassRange(std::int32_t V) { RequestSlider(kDrumBassRange, V); }
void EffectEngine::SetDry(std::int32_t V) { RequestSlider(kDry, V); }
void EffectEngine::SetHarmTreble(std::int32_t V) { RequestSlider(kHarmTreble, V); }
void EffectEngine::SetHarmTrebleRange(std::int32_t V) { RequestSlider(kHarmTrebleRange, V); }
void EffectEngine::SetAmbience(std::int32_t V) { RequestSlider(kAmbience, V); }
void EffectEngine::SetAmbienceRange(std::int32_t V) { RequestSlider(kAmbienceRange, V); }

void EffectEngine::ClearState() { requests_.fetch_or(kClearRequest, std::memory_order_release); }

void EffectEngine::ClearStream() { requests_.fetch_or(kStreamRequest, std::memory_order_release); }

std::int32_t EffectEngine::Latency() const {
  const std::int32_t treble = sliderTarget_[kHarmTreble].load(std::memory_order_relaxed);
  const std::int32_t shape = sliderTarget_[kHarmTrebleRange].load(std::memory_order_relaxed);
  // As DesignFilters sets it: the dry path runs two samples late when T = 1 − 0.02·v > 0.
  const std::int32_t exciter = treble > 0 ? (shape < 50 ? 2 : 1) : 0;
  return vivifier::LookAheadLimiter::kLength + exciter;
}

void EffectEngine::SetPower(bool Value) {
  if (!Value && power_.exchange(false, std::memory_order_relaxed)) ClearState();
  if (Value) power_.store(true, std::memory_order_relaxed);
}

double EffectEngine::GetVolume() const {
  return DbToGain(volumeDb_.load(std::memory_order_relaxed));
}

void EffectEngine::ApplyRequests() {
  const std::uint32_t requests = requests_.exchange(0, std::memory_order_acquire);
  if (requests == 0) return;
  if (requests & kVolumeRequest) ApplyVolume(volumeDb_.load(std::memory_order_relaxed));
  for (int s = 0; s < kSliderCount; ++s)
    if (requests & (kSliderRequest0 << s))
      ApplySlider(Slider(s), sliderTarget_[s].load(std::memory_order_relaxed));
  if (requests & ((kSliderRequest0 << kDrumBassRange) | (kSliderRequest0 << kHarmTrebleRange)))
    DesignFilters();
  if (requests & kClearRequest) {
    ClearReverb();
    limiter_.ClearDelay();
    outputQuiet_ = vivifier::LookAheadLimiter::kLength;
  }
  // Last, so that a volume applied with it finds the auto gain as a new engine has it.
  if (requests & kStreamRequest) ResetStream();
}

void EffectEngine::ResetStream() {
  dcBlocker_.ClearHistory();
  for (auto& section : harmSection_) section.ClearHistory();
  drumSection5_.ClearHistory();
  drumSection6_.ClearHistory();
  highPass_.ClearHistory();
  dryHistory_ = {};
  // The lines silent and their indices where a new engine starts them.
  for (int c = 0; c < 2; ++c) reverb_[c].Setup(sampleRate_, c == 1);
  reverbQuiet_ = kReverbSpan;
  limiter_.ResetLimiter();
  outputQuiet_ = vivifier::LookAheadLimiter::kLength;
  boost_.ClearShelf();
  autoGain_ = 1.0;
}

void EffectEngine::ApplyVolume(double Db) {
  // Lowering takes effect at once; raising keeps the product volume × auto gain, which
  // the auto gain then lets rise by 1 dB per second.
  const double g = DbToGain(Db);
  if (g < autoGain_ * volume_) {
    volume_ = g;
    autoGain_ = 1.0;
  } else {
    autoGain_ = autoGain_ * volume_ / g;
    volume_ = g;
  }
}

void EffectEngine::ApplySlider(Slider S, std::int32_t V) {
  switch (S) {
    case kHarmBass:
      harmBassLevel_ = Taper(V);
      harmBassOn_ = V > 0;
      break;
    case kHarmBassRange:
      harmBassDrive_ = 1.0 + 0.02 * V;
      break;
    case kDrumBass:
      drumBassLevel_ = 2.0 * Taper(V);
      drumBassOn_ = V > 0;
      break;
    case kDrumBassRange:
      drumRange_ = 1.0 - 0.01 * V;
      break;
    case kDry:
      dryLevel_ = DbToGain(0.2 * V - 20.0);
      break;
    case kHarmTreble:
      trebleLevel_ = Taper(V);
      trebleOn_ = V > 0;
      break;
    case kHarmTrebleRange:
      trebleShape_ = 1.0 - 0.02 * V;
      break;
    case kAmbience: {
      const double a2 = V / 100.0;
      dryFactor_ = 1.0 - 0.5 * a2;
      wet_ = 0.027 * a2;
      ambienceOn_ = V > 0;
      if (V == 0) ClearReverb();
      break;
    }
    case kAmbienceRange:
      ambienceRange_ = V / 100.0;
      for (auto& r : reverb_) r.SetRange(ambienceRange_, sampleRate_);
      break;
    case kSliderCount:
      break;
  }
}

void EffectEngine::ClearReverb() {
  for (auto& r : reverb_) r.Clear();
  reverbQuiet_ = kReverbSpan;
}

void EffectEngine::ChangeRate(std::int32_t Srate) {
  sampleRate_ = Srate;
  DesignFilters();
  for (int c = 0; c < 2; ++c) reverb_[c].Setup(Srate, c == 1);
  reverbQuiet_ = kReverbSpan;
  riseFactor_ = std::pow(10.0, 1.0 / (20.0 * Srate));
}

void EffectEngine::DesignFilters() {
  const double fs = sampleRate_;
  harmSection_[0].Design(125.0, 2e-6, 500.0, fs);
  harmSection_[1].Design(100.0, 2e-6, 500.0, fs);
  harmSection_[2].Design(100.0, 5e-6, 500.0, fs);
  harmSection_[3].Design(80.0, 2e-6, 500.0, fs);
  const double f0 = 115.0 - 25.0 * drumRange_;
  const double r = 1000.0 + 300.0 * drumRange_;
  drumSection5_.Design(f0, 2e-6, r, fs);
  drumSection6_.Design(f0, 2e-6, r, fs);
  highPass_.Design(fs);
  dcBlocker_.Design(fs);
  const double t = trebleShape_;
  const double n = 1.0 / (2.0 * std::fabs(t) + 2.0);
  exciterTap_ = {-t * n, n, t * n, -n};
  exciterDelay_ = t > 0.0 ? 2 : 1;
  boost_.Design(fs);
}

std::int32_t EffectEngine::Process(std::int16_t* Samples, std::int32_t NumSamples,
                                   std::int32_t Bps, std::int32_t Nch, std::int32_t Srate) {
  if (NumSamples <= 0) return NumSamples < 0 ? 0 : NumSamples;
  if (Samples == nullptr || Bps != 16 || Nch < 1 || Srate < kMinRate || Srate > kMaxRate)
    return NumSamples;
  std::lock_guard<std::mutex> lock(processLock_);
  DenormalGuard denormals;
  ApplyRequests();
  if (Srate != sampleRate_) ChangeRate(Srate);
  const bool boosted = boosted_.load(std::memory_order_relaxed);
  const int channels = Nch == 1 ? 1 : 2;
  const bool silent = InputSilent(Samples, NumSamples, Nch, channels);
  resting_ = silent && AtRest(channels, boosted);
  if (resting_) {
    Rest(NumSamples, channels);
  } else {
    for (std::int32_t f = 0; f < NumSamples; f += kBlock) {
      const std::int32_t n = std::min(kBlock, NumSamples - f);
      std::int16_t* block = Samples + static_cast<std::ptrdiff_t>(f) * Nch;
      if (Nch == 1)
        Run<1>(block, n, 1, boosted, silent);
      else
        Run<2>(block, n, Nch, boosted, silent);
    }
  }
  gainProduct_.store(volume_ * autoGain_, std::memory_order_relaxed);
  return NumSamples;
}

bool EffectEngine::InputSilent(const std::int16_t* Samples, std::int32_t Frames,
                               std::int32_t Stride, int Channels) {
  if (Stride == Channels) {
    // Contiguous: test in stretches, so music leaves after the first.
    const std::ptrdiff_t total = static_cast<std::ptrdiff_t>(Frames) * Channels;
    for (std::ptrdiff_t i = 0; i < total; i += 256) {
      int any = 0;
      for (std::ptrdiff_t j = i; j < std::min(total, i + 256); ++j) any |= Samples[j];
      if (any != 0) return false;
    }
    return true;
  }
  for (std::int32_t f = 0; f < Frames; ++f)
    for (int c = 0; c < Channels; ++c)
      if (Samples[static_cast<std::ptrdiff_t>(f) * Stride + c] != 0) return false;
  return true;
}

bool EffectEngine::AtRest(int Channels, bool Boosted) const {
  if (outputQuiet_ < vivifier::LookAheadLimiter::kLength) return false;
  if (ambienceOn_ && reverbQuiet_ < kReverbSpan) return false;
  const auto small = [](std::initializer_list<double> Values) {
    for (double v : Values)
      if (!(std::fabs(v) < kRestLevel)) return false;
    return true;
  };
  if (harmBassOn_)
    for (const auto& section : harmSection_)
      if (!small({section.y1, section.y2})) return false;
  for (int c = 0; c < Channels; ++c) {
    if (!small({dcBlocker_.xPrev[c], dcBlocker_.hPrev[c]})) return false;
    const auto& hp = highPass_;
    if (harmBassOn_ && !small({hp.x1[c], hp.x2[c], hp.y1[c], hp.y2[c]})) return false;
    if (drumBassOn_ && !small({drumSection5_.y1[c], drumSection5_.y2[c], drumSection6_.y1[c],
                               drumSection6_.y2[c]}))
      return false;
    const auto& hist = dryHistory_;
    if (trebleOn_ && !small({hist[0][c], hist[1][c], hist[2][c], hist[3][c]})) return false;
    if (Boosted && !small({boost_.Shelf(c)})) return false;
  }
  return true;
}

void EffectEngine::Rest(std::int32_t Frames, int Channels) {
  // Every frame's peak is below the auto gain's ceiling, so it only rises.
  double autoGain = autoGain_;
  for (std::int32_t f = 0; f < Frames && autoGain < 1.0; ++f) autoGain *= riseFactor_;
  autoGain_ = autoGain;
  if (Channels == 1)
    limiter_.Rest<1>(Frames);
  else
    limiter_.Rest<2>(Frames);
}

template <int Channels>
void EffectEngine::Run(std::int16_t* Samples, std::int32_t Frames, std::int32_t Stride,
                       bool Boosted, bool Silent) {
  Shape<Channels>(Samples, Frames, Stride);
  if (ambienceOn_) {
    double watched = 0.0;
    for (int c = 0; c < Channels; ++c) {
      // Each channel's half of the pairs.
      const double* in = reinterpret_cast<const double*>(chain_.data()) + c;
      double* out = reinterpret_cast<double*>(reverbOut_.data()) + c;
      watched = std::max(watched, Silent ? reverb_[c].Run<true>(in, out, Frames, 2)
                                         : reverb_[c].Run<false>(in, out, Frames, 2));
    }
    reverbQuiet_ = Silent && watched < kRestLevel ? std::min(reverbQuiet_ + Frames, kReverbSpan) : 0;
  }
  Finish<Channels>(Samples, Frames, Stride, Boosted);
}

template <int Channels>
VIVIFIER_BLOCK_LOOP
void EffectEngine::Shape(const std::int16_t* Samples, std::int32_t Frames, std::int32_t Stride) {
  // The parameters and filter states live in locals for the loops, so they stay in registers.
  // Both channels run side by side; in mono the second half of every pair hears silence.
  const bool harmOn = harmBassOn_, drumOn = drumBassOn_, trebleOn = trebleOn_;
  const double harmLevel = harmBassLevel_, drive = harmBassDrive_, drumLevel = drumBassLevel_,
               trebleLevel = trebleLevel_, dryLevel = dryLevel_;
  const int exciterDelay = exciterDelay_;
  const auto tap = exciterTap_;
  auto dc = dcBlocker_;
  auto harm = harmSection_;
  auto drum5 = drumSection5_;
  auto drum6 = drumSection6_;
  auto highPass = highPass_;
  auto history = dryHistory_;

  // The DC blockers, and the harmonic bass up to the saturator. chain_ holds the signal the
  // dry path starts from: DC-blocked when the harmonic bass is on, else the raw input.
  for (std::int32_t f = 0; f < Frames; ++f) {
    const std::int16_t* frame = Samples + static_cast<std::ptrdiff_t>(f) * Stride;
    Pair x = {double(frame[0]), 0.0};
    if constexpr (Channels == 2) x[1] = frame[1];
    const Pair h = dc.Step(x);
    chain_[f] = harmOn ? h : x;
    if (harmOn) {
      const double mean = Channels == 2 ? (h[0] + h[1]) * 0.5 : h[0];
      harmBand_[f] = harm[1].Step(harm[0].Step(mean));
    }
  }
  // The saturator on its own, four frames at a time (one instruction for the four with
  // AVX2): no frame waits for another's logarithms. A block's last step may run up to three
  // spare cells of the array.
  if (harmOn) {
    for (std::int32_t f = 0; f < Frames; f += 4) {
      const Quad u = {harmBand_[f], harmBand_[f + 1], harmBand_[f + 2], harmBand_[f + 3]};
      const Quad w = harmLevel * Saturate(drive * u);
      for (int lane = 0; lane < 4; ++lane) harmBand_[f + lane] = w[lane];
    }
  }

  // The sections. dryRun_ holds the dry path, the exciter's three frames before the block
  // in front of it.
  if (trebleOn) dryRun_[0] = history[2], dryRun_[1] = history[1], dryRun_[2] = history[0];
  Pair* const dryRun = dryRun_.data() + 3;
  for (std::int32_t f = 0; f < Frames; ++f) {
    const double bass = harmOn ? harm[3].Step(harm[2].Step(harmBand_[f])) : 0.0;
    const Pair dry = harmOn ? highPass.Step(chain_[f]) : chain_[f];
    Pair channelBass = {bass, bass};
    if (drumOn) {
      const Pair d5 = drum5.Step(drumLevel * dry);
      const Pair d6 = drum6.Step(d5);
      channelBass += d5 - d6;
    }
    dryRun[f] = dry;
    bass_[f] = channelBass;
  }
  // The exciter (its high-pass over the dry path, its sine, and the dry path delayed) and
  // the dry level, in a loop of its own that waits on no filter.
  if (trebleOn) {
    // Two frames at a time: with AVX2 the sine's series runs four values to an instruction.
    // An odd block's last step runs one spare frame of the arrays.
    for (std::int32_t f = 0; f < Frames; f += 2) {
      const Pair* const now = dryRun + f;
      const Quad high = tap[0] * TwoFrames(now) + tap[1] * TwoFrames(now - 1) +
                        tap[2] * TwoFrames(now - 2) + tap[3] * TwoFrames(now - 3);
      const Quad dry = TwoFrames(now - exciterDelay);
      const Quad v =
          dry * dryLevel + Sine(std::numbers::pi / 21845.0 * high) * trebleLevel * 49152.0;
      chain_[f] = Pair{v[0], v[1]};
      chain_[f + 1] = Pair{v[2], v[3]};
    }
    history = {dryRun[Frames - 1], dryRun[Frames - 2], dryRun[Frames - 3], dryRun[Frames - 4]};
  } else {
    for (std::int32_t f = 0; f < Frames; ++f) chain_[f] = dryRun[f] * dryLevel + 0.0;
  }
  dcBlocker_ = dc;
  harmSection_ = harm;
  drumSection5_ = drum5;
  drumSection6_ = drum6;
  highPass_ = highPass;
  dryHistory_ = history;
}

template <int Channels>
VIVIFIER_BLOCK_LOOP
void EffectEngine::Finish(std::int16_t* Samples, std::int32_t Frames, std::int32_t Stride,
                          bool Boosted) {
  const bool ambienceOn = ambienceOn_;
  const double dryFactor = dryFactor_, wet = wet_, volume = volume_, rise = riseFactor_;
  double autoGain = autoGain_;
  std::int32_t lastHeard = -1;

  for (std::int32_t f = 0; f < Frames; ++f) {
    Pair v = chain_[f];
    if (ambienceOn) {
      const Pair r = reverbOut_[f];
      // Stereo mixes in half of the other channel's reverb, inverted.
      const Pair crossed = Channels == 2 ? Pair{r[1], r[0]} : Pair{0.0, 0.0};
      v = dryFactor * v + wet * (Channels == 2 ? r - 0.5 * crossed : r);
    }
    const Pair y = (v + bass_[f]) * volume * autoGain;
    double peak = std::max(0.0, std::fabs(y[0]));
    if constexpr (Channels == 2) peak = std::max(peak, std::fabs(y[1]));
    if (!(peak < kRestLevel)) lastHeard = f;
    if (peak > 29000.0)
      autoGain *= 48.333333333333336 / peak + 0.9983333333333333;
    else if (autoGain < 1.0)
      autoGain *= rise;

    chain_[f] = y;
    peak_[f] = peak;
  }
  autoGain_ = autoGain;
  // chain_ then holds the limiter's outputs, for the output stage.
  limiter_.Run<Channels>(peak_.data(), chain_.data(), chain_.data(), Frames);
  if (Boosted) {
    boost_.BoostRun<Channels>(chain_.data(), Samples, Frames, Stride);
  } else {
    for (std::int32_t f = 0; f < Frames; ++f)
      for (int c = 0; c < Channels; ++c)
        Samples[static_cast<std::ptrdiff_t>(f) * Stride + c] = SaturateToInt16(chain_[f][c]);
  }
  outputQuiet_ = lastHeard < 0 ? std::min(outputQuiet_ + Frames, vivifier::LookAheadLimiter::kLength)
                               : Frames - 1 - lastHeard;
}
