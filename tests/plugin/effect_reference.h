/*
 * Models the effect chain in double precision, one interleaved 16-bit frame at a time. The path
 * runs through a DC blocker, then the harmonic bass, drum bass, treble exciter and ambience stages
 * that are switched on, then auto gain, a 512-frame look-ahead limiter, and either truncation or
 * the boost shelf and saturation table. The constructor derives every coefficient from the sliders
 * and rate once. Frame keeps all filter, delay, gain and limiter state between calls, so one
 * instance must be fed one continuous stream from its start.
 */
#pragma once
// A second, deliberately plain model of the effect chain, written from its formulas and
// constants alone and sharing no code with the plug-in: straight-line double arithmetic, the
// limiter's window minimum found by scanning the 512 leaves instead of walking a tree. The
// curve tests hold the engine to it sample for sample.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace plugintest {

// The ten slider positions in their stored order, and the Boosted switch.
struct SliderSet {
  int volume, harmBass, harmBassRange, drumBass, drumBassRange, dry, harmTreble, harmTrebleRange,
      ambience, ambienceRange;
  bool boosted;
};

// Holds the chain for at most two channels; every per-channel array has two slots.
class ReferenceChain {
 public:
  // Rate is the rate of every buffer. The sliders reach the engine before its first buffer
  // tells it the rate, so the comb feedback gains are those of 44100 Hz, which a rate change
  // keeps.
  ReferenceChain(const SliderSet& S, double Rate, int Channels)
      : s_(S), fs_(Rate), channels_(Channels) {
    const double pi = std::numbers::pi;
    // Maps a slider to a level of 0 at 0 and 1 at 100; 50 gives 1 − log10(5.5) ≈ 0.26.
    auto taper = [](int V) { return 1.0 - std::log10(1.0 + 0.09 * (100 - V)); };
    // Slider 50 gives 10^0 = 1 (0 dB), 100 gives +20 dB and 0 gives −20 dB.
    volume_ = std::pow(10.0, (0.4 * S.volume - 20.0) / 20.0);
    // Per-sample factor whose product over Rate samples is 10^(1/20), so auto gain recovers by 1
    // dB a second.
    rise_ = std::pow(10.0, 1.0 / (20.0 * Rate));
    harmLevel_ = taper(S.harmBass);
    drive_ = 1.0 + 0.02 * S.harmBassRange;
    drumLevel_ = 2.0 * taper(S.drumBass);
    // k runs from 1 at range 0 down to 0 at range 100.
    const double k = 1.0 - 0.01 * S.drumBassRange;
    dryLevel_ = std::pow(10.0, (0.2 * S.dry - 20.0) / 20.0);
    trebleLevel_ = taper(S.harmTreble);
    // t runs from 1 at range 0 through 0 at 50 to −1 at range 100.
    const double t = 1.0 - 0.02 * S.harmTrebleRange;
    // At ambience 100 the dry part is halved and the wet gain is 0.027; at 0 the dry is whole and
    // the wet is 0.
    dryFactor_ = 1.0 - 0.5 * (S.ambience / 100.0);
    wet_ = 0.027 * (S.ambience / 100.0);
    const double a = S.ambienceRange / 100.0;
    damping_ = 0.4 + 0.3 * a;

    harm_[0] = Section(125.0, 2e-6, 500.0);
    harm_[1] = Section(100.0, 2e-6, 500.0);
    harm_[2] = Section(100.0, 5e-6, 500.0);
    harm_[3] = Section(80.0, 2e-6, 500.0);
    for (int c = 0; c < 2; ++c) {
      // Range 0 (k = 1) gives 90 Hz with 1300 Ω, and range 100 (k = 0) gives 115 Hz with 1000 Ω.
      // Both drum sections share one design.
      drum5_[c] = drum6_[c] = Section(115.0 - 25.0 * k, 2e-6, 1000.0 + 300.0 * k);
      hp_[c] = HighPass();
    }
    // RC/(RC + dt) with 2π·fc = 10π, a first-order high pass with its corner at 5 Hz.
    dcA_ = 1.0 / (1.0 + 10.0 * pi / Rate);
    // Scales the four taps so their absolute values sum to 1 for any t.
    const double n = 1.0 / (2.0 * std::fabs(t) + 2.0);
    tap_ = {-t * n, n, t * n, -n};
    // The dry sample is taken from this position in the exciter history, so it is delayed by two
    // frames when t > 0 and by one otherwise.
    exciterDelay_ = t > 0.0 ? 2 : 1;
    shelfB_ = 1.0 / (1.0 + 500.0 * pi / Rate);
    shelfC_ = 0.34 * (1.0 - shelfB_) / shelfB_;
    BuildTable(4.0);

    const int lengths[5] = {2202, 2529, 2910, 3340, 3840};
    const int taps[5] = {1116, 1253, 1484, 1659, 1946};
    const int allpass[4] = {339, 398, 478, 728};
    const double r = Rate / 44100.0;
    for (int c = 0; c < 2; ++c) {
      Reverb& rv = reverb_[c];
      for (int i = 0; i < 5; ++i) {
        // Uses integer halving first. For 2202 at 48000 Hz: 1101 · 2.6 · 48000/44100 = 3115.7,
        // truncated to 3115. The result is held to 4999 so indices stay in the 5000-sample line.
        const int second = std::min(int(std::trunc(2.6 * (lengths[i] / 2) * r)), 4999);
        // The feedback gain uses the length at 44100 Hz, so the decay time does not follow the
        // rate.
        const int lengthAt44100 = c == 0 ? lengths[i] : int(std::trunc(2.6 * (lengths[i] / 2)));
        rv.length[i] = c == 0 ? lengths[i] : second;
        // The second channel's extra input tap sits at 1.3 times the first channel's, e.g.
        // trunc(1.3 · 1116) = 1450.
        rv.write[i] = c == 0 ? taps[i] : int(std::trunc(1.3 * taps[i]));
        // 0.01 is −40 dB per (1 + 3a) seconds of delay; with a = 0 and length 2202 the gain is
        // 0.01^0.0499 ≈ 0.795.
        rv.gain[i] = std::pow(0.01, lengthAt44100 / ((1.0 + 3.0 * a) * 44100.0));
        rv.comb[i].assign(5000, 0.0);
      }
      for (int j = 0; j < 4; ++j) {
        // 728 at 48000 Hz gives trunc(792.4) = 792, and the limit is held to 1999 inside the
        // 2000-sample line.
        rv.limit[j] = std::min(int(std::trunc(allpass[j] * r)), 1999);
        rv.allpass[j].assign(2000, 0.0);
      }
    }
    // Leaves start at unity gain. Because hold_ starts at 1000, the first 512 frames fill history_
    // with 1.0 and the gain settles at 512/511.
    leaves_.fill(1.0);
  }

  // Interleaved frames in, interleaved 16-bit frames out.
  std::vector<std::int16_t> Run(const std::vector<std::int16_t>& In) {
    std::vector<std::int16_t> out(In.size());
    // Integer division drops a trailing partial frame, whose output samples stay 0.
    for (std::size_t f = 0; f < In.size() / channels_; ++f) Frame(&In[f * channels_], &out[f * channels_]);
    return out;
  }

 private:
  struct Rlc {
    double b = 0, a = 0, e = 0, y1 = 0, y2 = 0;
    double Step(double X) {
      // Two-pole recursion with no input history.
      const double y = b * X + a * y1 - e * y2;
      y2 = y1;
      y1 = y;
      return y;
    }
  };
  struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double Step(double X) {
      const double y = b0 * X + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = X;
      y2 = y1;
      y1 = y;
      return y;
    }
  };
  struct Reverb {
    std::array<std::vector<double>, 5> comb;
    std::array<int, 5> length{}, read{}, write{};
    std::array<double, 5> gain{}, lp{};
    std::array<std::vector<double>, 4> allpass;
    std::array<int, 4> limit{}, index{};
  };

  // Picks the inductance that resonates with C at F0 (f0 = 1/(2π√(LC))) in series with a 20 Ω term
  // before load R. The DC gain b/(1 − a + e) simplifies to R/(R + 20); for 500 Ω that is 0.9615.
  Rlc Section(double F0, double C, double R) const {
    const double dt = 1.0 / fs_;
    const double l = 1.0 / (4.0 * std::numbers::pi * std::numbers::pi * F0 * F0 * C);
    const double g = C / dt + 1.0 / R;
    const double d = (20.0 * dt + l) * g + dt;
    Rlc s;
    s.b = dt / d;
    s.a = (g * l + l * C / dt + 20.0 * C) / d;
    s.e = l * C / (d * dt);
    return s;
  }

  // Standard biquad high pass at 60 Hz (w = 2π·60/fs) with Q 0.95 (alpha = sin w/(2Q)). The
  // numerator is scaled by +1 dB, and b0 + b1 + b2 = 0 blocks DC.
  Biquad HighPass() const {
    const double w = std::numbers::pi * 120.0 / fs_;
    const double alpha = std::sin(w) / 1.9;
    const double gain = std::pow(10.0, 1.0 / 20.0);
    const double a0 = 1.0 + alpha;
    Biquad q;
    q.b1 = -(1.0 + std::cos(w)) * gain / a0;
    q.b0 = q.b2 = -q.b1 / 2.0;
    q.a1 = -2.0 * std::cos(w) / a0;
    q.a2 = (1.0 - alpha) / a0;
    return q;
  }

  // Each index 32766 + n holds input n scaled by Db and odd-symmetric around the centre. The table
  // is linear up to 20000 and follows a sine arc above it. The arc starts at asin(20000/32750), so
  // it continues the line exactly at 20000. With 4 dB, n = 5000 gives trunc(5000 · 1.585) = 7924.
  void BuildTable(double Db) {
    const double g = std::pow(10.0, Db / 20.0);
    const double p = 32750.0 * g;
    const double a = std::asin(20000.0 / 32750.0);
    const double wd = 5000.0 * std::numbers::pi / p + std::numbers::pi / 2.0 - a;
    table_.assign(2 * 32766 + 1, 0);
    for (int n = 0; n <= 32766; ++n) {
      const double z = n * g;
      const double f = z <= 20000.0 ? z : 32750.0 * std::sin((z - 20000.0) * wd / (p - 20000.0) + a);
      table_[32766 + n] = static_cast<std::int16_t>(std::trunc(f));
      table_[32766 - n] = static_cast<std::int16_t>(-std::trunc(f));
    }
  }

  // Runs five damped combs in parallel and four all-pass style stages in series. Each comb index
  // wraps to 0 only after passing length, so a line uses positions 0..length.
  double ReverbStep(Reverb& R, double V) const {
    double s = 0.0;
    for (int i = 0; i < 5; ++i) {
      std::vector<double>& line = R.comb[i];
      R.lp[i] = damping_ * line[R.read[i]] + (1.0 - damping_) * R.lp[i];
      // The read slot is overwritten before the write tap adds V, so when both taps meet, the slot
      // gets both terms.
      line[R.read[i]] = R.gain[i] * R.lp[i] + V;
      line[R.write[i]] += V;
      R.read[i] = R.read[i] + 1 > R.length[i] ? 0 : R.read[i] + 1;
      R.write[i] = R.write[i] + 1 > R.length[i] ? 0 : R.write[i] + 1;
      s += R.lp[i];
    }
    const double q[4] = {0.63, 0.57, 0.52, 0.48};
    for (int j = 0; j < 4; ++j) {
      std::vector<double>& line = R.allpass[j];
      const double e = line[R.index[j]];
      const double out = e - s;
      line[R.index[j]] = e * q[j] + s;
      s = out;
      R.index[j] = R.index[j] + 1 > R.limit[j] ? 0 : R.index[j] + 1;
    }
    return s;
  }

  void Frame(const std::int16_t* In, std::int16_t* Out) {
    const int nch = channels_;
    double x[2] = {}, h[2] = {}, dry[2] = {}, v[2] = {}, y[2] = {}, bass[2] = {};
    for (int c = 0; c < nch; ++c) {
      x[c] = In[c];
      // One-pole DC blocker: h[n] = a·(x[n] − x[n−1] + h[n−1]).
      h[c] = dcA_ * (x[c] - xPrev_[c] + hPrev_[c]);
      xPrev_[c] = x[c];
      hPrev_[c] = h[c];
    }
    double harm = 0.0;
    // With harmonic bass on, the dry path goes through the 60 Hz high pass. With it off, the raw
    // input x is used, not the DC-blocked h.
    if (s_.harmBass > 0) {
      const double mono = nch == 2 ? (h[0] + h[1]) * 0.5 : h[0];
      const double u = drive_ * harm_[1].Step(harm_[0].Step(mono));
      const double k = 9.0 / 150000.0;
      // Logarithmic soft saturation of |u|, with the sign restored on the next line so the curve
      // stays odd.
      const double w = 150000.0 * std::log10(1.0 + 9.0 * std::log10(1.0 + k * std::fabs(u)));
      harm = harm_[3].Step(harm_[2].Step(harmLevel_ * (u < 0.0 ? -w : w)));
      for (int c = 0; c < nch; ++c) dry[c] = hp_[c].Step(h[c]);
    } else {
      for (int c = 0; c < nch; ++c) dry[c] = x[c];
    }
    for (int c = 0; c < nch; ++c) {
      // Both channels get the same mono harmonic-bass signal.
      bass[c] = harm;
      if (s_.drumBass > 0) {
        const double d5 = drum5_[c].Step(drumLevel_ * dry[c]);
        // The drum bass is the first section's output minus a second pass through an identical
        // section.
        bass[c] += d5 - drum6_[c].Step(d5);
      }
      double ex = 0.0;
      if (s_.harmTreble > 0) {
        std::array<double, 4>& past = past_[c];
        // Shifts the newest dry sample into a four-deep history.
        past = {dry[c], past[0], past[1], past[2]};
        const double t = tap_[0] * past[0] + tap_[1] * past[1] + tap_[2] * past[2] + tap_[3] * past[3];
        // The tap sum goes through a sine so large values fold back, then is scaled by the treble
        // level.
        ex = std::sin(std::numbers::pi / 21845.0 * t) * trebleLevel_ * 49152.0;
        dry[c] = past[exciterDelay_];
      }
      v[c] = dry[c] * dryLevel_ + ex;
    }
    if (s_.ambience > 0) {
      if (nch == 2) {
        const double rl = ReverbStep(reverb_[0], v[0]);
        const double rr = ReverbStep(reverb_[1], v[1]);
        // Each channel gets its own reverb minus half of the other's.
        v[0] = dryFactor_ * v[0] + wet_ * (rl - 0.5 * rr);
        v[1] = dryFactor_ * v[1] + wet_ * (rr - 0.5 * rl);
      } else {
        v[0] = dryFactor_ * v[0] + wet_ * ReverbStep(reverb_[0], v[0]);
      }
    }
    double p = 0.0;
    for (int c = 0; c < nch; ++c) {
      // autoGain_ here is the value left by earlier frames; this frame's peak only changes the
      // next one.
      y[c] = (v[c] + bass[c]) * volume_ * autoGain_;
      p = std::max(p, std::fabs(y[c]));
    }
    // The correction is a fraction of the overshoot. For p = 58000 the gain is multiplied by 1 −
    // 0.5/600 ≈ 0.99917. Below the threshold it recovers by rise_ only while it is under 1.
    if (p > 29000.0)
      autoGain_ *= 1.0 - (1.0 - 29000.0 / p) / 600.0;
    else if (autoGain_ < 1.0)
      autoGain_ *= rise_;

    // Limiter: the window minimum is the smallest leaf before this sample's leaf changes.
    const double theta = 32685.78431372549;
    const bool loud = p > theta;
    // Any loud sample re-arms a 1020-frame hold, which keeps the window minimum flowing into sum_
    // after the signal drops.
    if (loud)
      hold_ = 1020;
    else
      hold_ = std::max(hold_ - 1, 0);
    // The current slot still holds the leaf from 512 frames ago, so the minimum covers the last
    // 512 leaves. Outside the hold, sum_ and history_ stay frozen.
    if (loud || hold_ > 0) {
      const double m = *std::min_element(leaves_.begin(), leaves_.end());
      sum_ += m - history_[pos_];
      history_[pos_] = m;
    }
    leaves_[pos_] = loud ? theta / p : 1.0;
    // The mean of the 512 stored minima times 512/511; all ones give 512/511.
    const double gain = sum_ / 511.0;
    for (int c = 0; c < nch; ++c) {
      // Reading before writing delays each output by exactly 512 frames against the current gain.
      const double o = gain * delay_[c][pos_];
      delay_[c][pos_] = y[c];
      if (s_.boosted) {
        // One-pole shelf state with the 250 Hz coefficient (500π = 2π·250). The result is rounded
        // up, clamped to ±32766 and looked up in the saturation table.
        const double xs = o - shelfC_ * shelfB_ * shelf_[c];
        shelf_[c] = shelfB_ * shelf_[c] + o;
        Out[c] = table_[32766 + std::clamp(int(std::ceil(xs)), -32766, 32766)];
      } else {
        Out[c] = static_cast<std::int16_t>(std::trunc(o));
      }
    }
    // One ring position is shared by leaves_, history_ and both delay lines.
    pos_ = (pos_ + 1) % 512;
  }

  SliderSet s_;
  double fs_;
  int channels_;
  double volume_, autoGain_ = 1.0, rise_, harmLevel_, drive_, drumLevel_, dryLevel_, trebleLevel_,
      dryFactor_, wet_, damping_, dcA_, shelfB_, shelfC_;
  std::array<Rlc, 4> harm_;
  std::array<Rlc, 2> drum5_, drum6_;
  std::array<Biquad, 2> hp_;
  std::array<double, 4> tap_{};
  int exciterDelay_ = 1;
  double xPrev_[2] = {}, hPrev_[2] = {};
  std::array<std::array<double, 4>, 2> past_{};
  std::array<Reverb, 2> reverb_;
  std::vector<std::int16_t> table_;
  double shelf_[2] = {};
  std::array<double, 512> leaves_{}, history_{};
  std::array<std::array<double, 512>, 2> delay_{};
  double sum_ = 0.0;
  int hold_ = 1000, pos_ = 0;
};

}  // namespace plugintest
