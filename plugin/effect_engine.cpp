#include "plugin/effect_engine.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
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

// The harmonic bass saturator: 150000·log10(1 + 9·log10(1 + k·|U|)) with U's sign, through
// the natural logarithm, which the library computes several times faster than log10.
double Saturate(double U) {
  // Silence, and what the filters give for it, costs no logarithm.
  if (U == 0.0) return 0.0;
  constexpr double k = 9.0 / 150000.0;
  constexpr double toLog10 = 1.0 / std::numbers::ln10;
  const double inner = std::log(1.0 + k * std::fabs(U)) * toLog10;
  const double w = 150000.0 * toLog10 * std::log(1.0 + 9.0 * inner);
  return U < 0.0 ? -w : w;
}

// sin and cos at every 1024th of a turn, for Sine.
struct TurnTable {
  static constexpr int kSteps = 1024;
  std::array<double, kSteps> sin{}, cos{};
  TurnTable() {
    for (int i = 0; i < kSteps; ++i) {
      sin[i] = std::sin(2.0 * std::numbers::pi * i / kSteps);
      cos[i] = std::cos(2.0 * std::numbers::pi * i / kSteps);
    }
  }
};
const TurnTable kTurns;

// sin(X) within about 1e-11 for any X the exciter gives it: X = a + d with a the nearest
// step of the table and |d| <= pi/1024, so sin X = sin a·cos d + cos a·sin d with two terms
// of each series. A short dependency chain, and no library call per sample.
double Sine(double X) {
  constexpr double stepsPerRadian = TurnTable::kSteps / (2.0 * std::numbers::pi);
  constexpr double radiansPerStep = 2.0 * std::numbers::pi / TurnTable::kSteps;
  const double steps = X * stepsPerRadian;
  const std::int64_t k = static_cast<std::int64_t>(steps + (steps < 0.0 ? -0.5 : 0.5));
  const double d = X - static_cast<double>(k) * radiansPerStep, d2 = d * d;
  const auto i = static_cast<std::size_t>(k & (TurnTable::kSteps - 1));
  return kTurns.sin[i] * (1.0 - d2 * (0.5 - d2 * (1.0 / 24))) + kTurns.cos[i] * d * (1.0 - d2 * (1.0 / 6));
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
  }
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
}

void EffectEngine::ChangeRate(std::int32_t Srate) {
  sampleRate_ = Srate;
  DesignFilters();
  for (int c = 0; c < 2; ++c) reverb_[c].Setup(Srate, c == 1);
  riseFactor_ = std::pow(10.0, 1.0 / (20.0 * Srate));
}

void EffectEngine::DesignFilters() {
  const double fs = sampleRate_;
  harmSection_[0].Design(125.0, 2e-6, 500.0, fs);
  harmSection_[1].Design(100.0, 2e-6, 500.0, fs);
  harmSection_[2].Design(100.0, 5e-6, 500.0, fs);
  harmSection_[3].Design(80.0, 2e-6, 500.0, fs);
  for (int c = 0; c < 2; ++c) {
    const double f0 = 115.0 - 25.0 * drumRange_;
    const double r = 1000.0 + 300.0 * drumRange_;
    drumSection5_[c].Design(f0, 2e-6, r, fs);
    drumSection6_[c].Design(f0, 2e-6, r, fs);
    highPass_[c].Design(fs);
    dcBlocker_[c].Design(fs);
  }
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
  if (Nch == 1)
    Run<1>(Samples, NumSamples, 1, boosted);
  else
    Run<2>(Samples, NumSamples, Nch, boosted);
  gainProduct_.store(volume_ * autoGain_, std::memory_order_relaxed);
  return NumSamples;
}

template <int Channels>
void EffectEngine::Run(std::int16_t* Samples, std::int32_t Frames, std::int32_t Stride,
                       bool Boosted) {
  // Hold the parameters in locals for the loop; only the auto gain changes per sample.
  const bool harmOn = harmBassOn_, drumOn = drumBassOn_, trebleOn = trebleOn_,
             ambienceOn = ambienceOn_;
  const double harmLevel = harmBassLevel_, drive = harmBassDrive_, drumLevel = drumBassLevel_,
               trebleLevel = trebleLevel_, dryLevel = dryLevel_, dryFactor = dryFactor_,
               wet = wet_, volume = volume_, rise = riseFactor_;
  const int exciterDelay = exciterDelay_;
  const auto tap = exciterTap_;
  double autoGain = autoGain_;

  for (std::int32_t f = 0; f < Frames; ++f) {
    std::int16_t* frame = Samples + static_cast<std::ptrdiff_t>(f) * Stride;
    double x[Channels], h[Channels], dry[Channels], v[Channels], y[Channels];
    double bass = 0.0;
    for (int c = 0; c < Channels; ++c) {
      x[c] = frame[c];
      h[c] = dcBlocker_[c].Step(x[c]);
    }
    if (harmOn) {
      double mean = h[0];
      if constexpr (Channels == 2) mean = (h[0] + h[1]) * 0.5;
      const double b2 = harmSection_[1].Step(harmSection_[0].Step(mean));
      const double w = Saturate(drive * b2);
      bass = harmSection_[3].Step(harmSection_[2].Step(harmLevel * w));
      for (int c = 0; c < Channels; ++c) dry[c] = highPass_[c].Step(h[c]);
    } else {
      for (int c = 0; c < Channels; ++c) dry[c] = x[c];
    }
    double channelBass[Channels];
    for (int c = 0; c < Channels; ++c) {
      channelBass[c] = bass;
      if (drumOn) {
        const double d5 = drumSection5_[c].Step(drumLevel * dry[c]);
        const double d6 = drumSection6_[c].Step(d5);
        channelBass[c] += d5 - d6;
      }
      double ex = 0.0;
      if (trebleOn) {
        auto& hist = dryHistory_[c];
        hist = {dry[c], hist[0], hist[1], hist[2]};
        const double t = tap[0] * hist[0] + tap[1] * hist[1] + tap[2] * hist[2] + tap[3] * hist[3];
        ex = Sine(std::numbers::pi / 21845.0 * t) * trebleLevel * 49152.0;
        dry[c] = hist[exciterDelay];
      }
      v[c] = dry[c] * dryLevel + ex;
    }
    if (ambienceOn) {
      if constexpr (Channels == 2) {
        const double rl = reverb_[0].Step(v[0]);
        const double rr = reverb_[1].Step(v[1]);
        v[0] = dryFactor * v[0] + wet * (rl - 0.5 * rr);
        v[1] = dryFactor * v[1] + wet * (rr - 0.5 * rl);
      } else {
        v[0] = dryFactor * v[0] + wet * reverb_[0].Step(v[0]);
      }
    }
    double peak = 0.0;
    for (int c = 0; c < Channels; ++c) {
      y[c] = (v[c] + channelBass[c]) * volume * autoGain;
      peak = std::max(peak, std::fabs(y[c]));
    }
    if (peak > 29000.0)
      autoGain *= 48.333333333333336 / peak + 0.9983333333333333;
    else if (autoGain < 1.0)
      autoGain *= rise;

    double out[Channels];
    limiter_.Step<Channels>(peak, y, out);
    for (int c = 0; c < Channels; ++c)
      frame[c] = Boosted ? boost_.Boosted(c, out[c]) : SaturateToInt16(out[c]);
  }
  autoGain_ = autoGain;
}
