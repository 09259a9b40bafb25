#include "plugin/reverb.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "plugin/filters.h"

namespace vivifier {
namespace {

constexpr std::array<int, ReverbChannel::kCombs> kLengths = {2202, 2529, 2910, 3340, 3840};
constexpr std::array<int, ReverbChannel::kCombs> kTaps = {1116, 1253, 1484, 1659, 1946};
constexpr std::array<int, ReverbChannel::kAllpasses> kAllpassLengths = {339, 398, 478, 728};
constexpr std::array<double, ReverbChannel::kAllpasses> kAllpassGains = {0.63, 0.57, 0.52, 0.48};

// Four neighbouring samples of one line, and their cells read and written as one (with
// AVX, one instruction each).
constexpr int kStep = 4;
using Step = double __attribute__((vector_size(kStep * sizeof(double))));
[[gnu::always_inline]] inline Step Load(const double* P) {
  Step t;
  __builtin_memcpy(&t, P, sizeof t);
  return t;
}
[[gnu::always_inline]] inline void Store(double* P, Step T) { __builtin_memcpy(P, &T, sizeof T); }

}  // namespace

void ReverbChannel::Setup(double Rate, bool SecondChannel) {
  const double r = Rate / 44100.0;
  for (int i = 0; i < kCombs; ++i) {
    if (SecondChannel) {
      const double scaled = std::trunc(2.6 * std::floor(kLengths[i] / 2) * r);
      combLength_[i] = static_cast<int>(std::clamp(scaled, 0.0, double(kCombCells - 1)));
      tapIndex_[i] = static_cast<int>(std::trunc(1.3 * kTaps[i]));
    } else {
      combLength_[i] = kLengths[i];
      tapIndex_[i] = kTaps[i];
    }
    readIndex_[i] = 0;
  }
  for (int j = 0; j < kAllpasses; ++j) {
    const double limit = std::trunc(kAllpassLengths[j] * r);
    allpassLimit_[j] = static_cast<int>(std::clamp(limit, 0.0, double(kAllpassCells - 1)));
    allpassIndex_[j] = 0;
  }
  Clear();
}

void ReverbChannel::SetRange(double A, double Rate) {
  damping_ = 0.4 + 0.3 * A;
  for (int i = 0; i < kCombs; ++i)
    combGain_[i] = std::pow(0.01, combLength_[i] / ((1.0 + 3.0 * A) * Rate));
}

void ReverbChannel::Clear() {
  for (auto& line : comb_) line.fill(0.0);
  for (auto& line : allpass_) line.fill(0.0);
  damped_.fill(0.0);
}

template <bool Watch>
VIVIFIER_BLOCK_LOOP
double ReverbChannel::Run(const double* In, double* Out, int Frames, int Stride) {
  const double d = damping_, keep = 1.0 - damping_;
  double watched = 0.0;
  std::array<double, kCombs> lp = damped_;
  const std::array<double, kCombs> g = combGain_;
  for (int n = 0; n < Frames;) {
    // A second-channel tap can start beyond a short wrap length at low rates; it then comes
    // back to 0 after one sample, and indices never reach the end of the line.
    int run = Frames - n;
    for (int i = 0; i < kCombs; ++i)
      run = std::min({run, combLength_[i] + 1 - readIndex_[i], combLength_[i] + 1 - tapIndex_[i]});
    run = std::max(run, 1);
    std::array<double*, kCombs> rd, wr;
    // A tap up to three cells ahead of the read index adds to a cell a later sample of the
    // same step reads, so its line runs one sample at a time.
    bool fourAtOnce = true;
    for (int i = 0; i < kCombs; ++i) {
      rd[i] = comb_[i].data() + readIndex_[i];
      wr[i] = comb_[i].data() + tapIndex_[i];
      const int ahead = tapIndex_[i] - readIndex_[i];
      fourAtOnce = fourAtOnce && !(ahead >= 1 && ahead < kStep);
    }
    int k = 0;
    // Four samples to a step: each line's cells are read, rewritten, tapped and summed four
    // at a time, and only the damping recursion runs sample by sample, in registers.
    for (; fourAtOnce && k + kStep <= run; k += kStep) {
      const double* in = In + static_cast<std::ptrdiff_t>(n + k) * Stride;
      Step v;
      for (int j = 0; j < kStep; ++j) v[j] = in[j * Stride];
      Step s = {};
      for (int i = 0; i < kCombs; ++i) {
        const Step u = d * Load(rd[i] + k);
        Step damped;
        for (int j = 0; j < kStep; ++j) damped[j] = lp[i] = u[j] + keep * lp[i];
        Store(rd[i] + k, g[i] * damped + v);
        Store(wr[i] + k, Load(wr[i] + k) + v);
        s += damped;
        if constexpr (Watch)
          for (int j = 0; j < kStep; ++j) watched = std::max(watched, std::fabs(damped[j]));
      }
      double* out = Out + static_cast<std::ptrdiff_t>(n + k) * Stride;
      for (int j = 0; j < kStep; ++j) {
        if constexpr (Watch) watched = std::max(watched, std::fabs(v[j]));
        out[j * Stride] = s[j];
      }
    }
    for (; k < run; ++k) {
      const double v = In[static_cast<std::ptrdiff_t>(n + k) * Stride];
      double s = 0.0;
      for (int i = 0; i < kCombs; ++i) {
        lp[i] = d * rd[i][k] + keep * lp[i];
        rd[i][k] = g[i] * lp[i] + v;
        wr[i][k] += v;
        s += lp[i];
        if constexpr (Watch) watched = std::max(watched, std::fabs(lp[i]));
      }
      if constexpr (Watch) watched = std::max(watched, std::fabs(v));
      Out[static_cast<std::ptrdiff_t>(n + k) * Stride] = s;
    }
    for (int i = 0; i < kCombs; ++i) {
      readIndex_[i] = Advance(readIndex_[i], run, combLength_[i]);
      tapIndex_[i] = Advance(tapIndex_[i], run, combLength_[i]);
    }
    n += run;
  }
  damped_ = lp;

  for (int n = 0; n < Frames;) {
    int run = Frames - n;
    for (int j = 0; j < kAllpasses; ++j) run = std::min(run, allpassLimit_[j] + 1 - allpassIndex_[j]);
    run = std::max(run, 1);
    std::array<double*, kAllpasses> cell;
    for (int j = 0; j < kAllpasses; ++j) cell[j] = allpass_[j].data() + allpassIndex_[j];
    // Four samples to a step: within a run no cell comes round twice.
    int k = 0;
    for (; k + kStep <= run; k += kStep) {
      double* out = Out + static_cast<std::ptrdiff_t>(n + k) * Stride;
      Step s;
      for (int j = 0; j < kStep; ++j) s[j] = out[j * Stride];
      for (int j = 0; j < kAllpasses; ++j) {
        const Step e = Load(cell[j] + k);
        const Step through = e - s;
        Store(cell[j] + k, e * kAllpassGains[j] + s);
        s = through;
        if constexpr (Watch)
          for (int m = 0; m < kStep; ++m) watched = std::max(watched, std::fabs(e[m]));
      }
      for (int j = 0; j < kStep; ++j) out[j * Stride] = s[j];
    }
    for (; k < run; ++k) {
      double s = Out[static_cast<std::ptrdiff_t>(n + k) * Stride];
      for (int j = 0; j < kAllpasses; ++j) {
        const double e = cell[j][k];
        const double out = e - s;
        cell[j][k] = e * kAllpassGains[j] + s;
        s = out;
        if constexpr (Watch) watched = std::max(watched, std::fabs(e));
      }
      Out[static_cast<std::ptrdiff_t>(n + k) * Stride] = s;
    }
    for (int j = 0; j < kAllpasses; ++j)
      allpassIndex_[j] = Advance(allpassIndex_[j], run, allpassLimit_[j]);
    n += run;
  }
  return watched;
}

template double ReverbChannel::Run<false>(const double*, double*, int, int);
template double ReverbChannel::Run<true>(const double*, double*, int, int);

}  // namespace vivifier
