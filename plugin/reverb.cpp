#include "plugin/reverb.h"

#include <algorithm>
#include <cmath>

namespace vivifier {
namespace {

constexpr std::array<int, ReverbChannel::kCombs> kLengths = {2202, 2529, 2910, 3340, 3840};
constexpr std::array<int, ReverbChannel::kCombs> kTaps = {1116, 1253, 1484, 1659, 1946};
constexpr std::array<int, ReverbChannel::kAllpasses> kAllpassLengths = {339, 398, 478, 728};
constexpr std::array<double, ReverbChannel::kAllpasses> kAllpassGains = {0.63, 0.57, 0.52, 0.48};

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

double ReverbChannel::Step(double V) {
  double s = 0.0;
  for (int i = 0; i < kCombs; ++i) {
    auto& line = comb_[i];
    // A second-channel tap can start beyond a short wrap length at low rates; it comes back
    // to 0 after one sample, and indices never reach the end of the line.
    const int rd = readIndex_[i];
    const int wr = tapIndex_[i];
    damped_[i] = damping_ * line[rd] + (1.0 - damping_) * damped_[i];
    line[rd] = combGain_[i] * damped_[i] + V;
    line[wr] += V;
    readIndex_[i] = Advance(rd, combLength_[i]);
    tapIndex_[i] = Advance(wr, combLength_[i]);
    s += damped_[i];
  }
  for (int j = 0; j < kAllpasses; ++j) {
    auto& line = allpass_[j];
    const int idx = allpassIndex_[j];
    const double e = line[idx];
    const double out = e - s;
    line[idx] = e * kAllpassGains[j] + s;
    s = out;
    allpassIndex_[j] = Advance(idx, allpassLimit_[j]);
  }
  return s;
}

}  // namespace vivifier
