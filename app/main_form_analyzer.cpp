// The visible analyzer: its 32 bands, filled at each trigger of the input connector from
// the hidden full spectrum of the output, and its display modes.
#include <algorithm>
#include <cmath>

#include "app/analyzer_setup_form.h"
#include "app/main_form.h"
#include "displays/spectrum.h"
#include "engine/peak_detect.h"
#include "platform/forms/led_controls.h"

void TForm1::CalcAnalyzerBands(int FStart, int FEnd, int Width) {
  if (FStart <= 0 || FEnd <= FStart) return;
  const int n = bandCount_;
  // N is the bands per octave: n - 1 steps span log2(FEnd / FStart) octaves, so 30 steps over 20
  // to 20480 Hz (10 octaves) give N = 3.
  const double N = (n - 1) / (std::log2(static_cast<double>(FEnd)) - std::log2(static_cast<double>(FStart)));
  const double x = N + Width / 10.0;
  // h is each band's half-width in octaves; a larger Width raises x and narrows the band: x = 3
  // gives log2((sqrt(37) + 1) / 6), about 0.24.
  const double h = std::log2((std::sqrt(4 * x * x + 1) + 1) / (2 * x));
  const double Step = std::exp2(1 / N);
  // Starting one step low makes the first centre FStart; the loop runs to i = n, one band past
  // FEnd, within kAnalyzerBandCount.
  double f = FStart / Step;
  for (int i = 0; i <= n && i < kAnalyzerBandCount; ++i) {
    f *= Step;
    // Centres are truncated, and each edge is rounded from the truncated centre.
    analyzerCentre_[i] = static_cast<int>(f);
    analyzerLower_[i] = static_cast<int>(std::nearbyint(analyzerCentre_[i] * std::exp2(-h)));
    analyzerUpper_[i] = static_cast<int>(std::nearbyint(analyzerCentre_[i] * std::exp2(h)));
  }
}

void TForm1::MMConnector2Trigger() {
  // The display is disabled while its values are rewritten and enabled again before it repaints.
  spec->SetEnabled(false);
  std::array<std::int32_t, kAnalyzerBandCount> B{};
  const auto& q = q_spec->Values;
  for (int i = 0; i < kAnalyzerBandCount; ++i) {
    const std::int32_t a = MMPeakDetect2->FrequencyToBin(static_cast<float>(analyzerLower_[i]));
    const std::int32_t b = MMPeakDetect2->FrequencyToBin(static_cast<float>(analyzerUpper_[i]));
    // A band whose edges map to reversed bins keeps 0.
    if (b < a) continue;
    for (std::int32_t j = a; j <= b && j < static_cast<std::int32_t>(q.size()); ++j) B[i] = std::max(B[i], q[j]);
  }
  auto& v = spec->Values;
  // The lowest display bands span few bins, so they take single bins directly, with halves and an
  // average in between; bands 10 to 30 take the band maxima.
  v[0] = q[0] / 2;
  v[1] = q[0];
  v[2] = q[1];
  v[3] = q[2];
  v[4] = (q[2] + q[3]) / 2;
  v[5] = q[3];
  v[6] = q[4];
  v[7] = q[5];
  v[8] = q[6];
  v[9] = q[7];
  for (int i = 10; i <= 30; ++i) v[i] = B[i];
  v[31] = B[30] / 2;
  spec->SetEnabled(true);
  if (spec->CustomPeakFreq) {
    int Loudest = 0;
    // The strict comparison keeps the lowest band on a tie.
    for (int i = 1; i < kAnalyzerBandCount; ++i)
      if (v[i] > v[Loudest]) Loudest = i;
    spec->PeakFreq = spec->LabelFreqs[static_cast<std::size_t>(Loudest)];
  }
  spec->Invalidate();
}

void TForm1::ClearSpectrumPeaks() {
  spec->SetNumPeaks(0);
  for (int i = 0; i <= 30; ++i) spec->Values[static_cast<std::size_t>(i)] = 0;
  spec->SetNumPeaks(1);
  spec->Invalidate();
}

void TForm1::SetDisplayKind(int Kind, const char* Text) {
  spec->SetKind(static_cast<TMMSpectrumKind>(Kind));
  if (windows_.AnaSetup) windows_.AnaSetup->LedLab1->SetCaption(Text);
}

void TForm1::DotsClick() { SetDisplayKind(static_cast<int>(TMMSpectrumKind::skDots), "DOTS"); }
void TForm1::VerticalLines1Click() { SetDisplayKind(static_cast<int>(TMMSpectrumKind::skVLines), "V-LINES"); }
void TForm1::Bars1Click() { SetDisplayKind(static_cast<int>(TMMSpectrumKind::skBars), "BARS"); }
void TForm1::Peaks1Click() { SetDisplayKind(static_cast<int>(TMMSpectrumKind::skPeaks), "PEAKS"); }
