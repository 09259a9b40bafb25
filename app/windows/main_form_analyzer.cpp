// The visible analyzer: its 32 bands, filled at each trigger of the input connector from
// the hidden full spectrum of the output, and its display modes; the average bars beside
// the level bars and the overload read-out. The connectors trigger on the GUI thread.
#include <algorithm>

#include "app/windows/analyzer_setup_form.h"
#include "app/logic/average_bar.h"
#include "app/logic/band_layout.h"
#include "app/logic/band_reach.h"
#include "app/windows/main_form.h"
#include "displays/level.h"
#include "displays/spectrum.h"
#include "engine/peak_detect.h"
#include "engine/text_format.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/led_controls.h"

namespace {

// The overload read-out's scale: full scale 32768, shown 0.01 dB lower.
constexpr std::int32_t kOverloadReference = 32768;
constexpr float kOverloadOffset = -0.01f;
// A click on the read-out starts it again from here.
constexpr std::int32_t kOverloadReset = -99;
// CalcAnalyzerBands' Width counts tenths of the widening of its bands (50: 5).
constexpr long double kWidthTenths = 10;
// The two outer bands show their one neighbour's value divided by this.
constexpr std::int32_t kOuterBandDivisor = 2;

void ShowAverage(TMMLevel* Average, const TMMLevel* Source) {
  Average->UpdateLevel(AverageBarLevel(Source->PeakHistory()));
}

// Raises Held to the bar's last peak when that is at least as loud, and shows it.
void ShowOverload(std::int32_t& Held, const TMMLevel* Bar, TLabel* Label) {
  const std::int32_t p = Bar->LastPeak();
  if (p < Held) return;
  Held = p;
  Label->SetCaption(AmplitudeToDbText(p, kOverloadReference, kOverloadOffset));
}

}  // namespace

void TForm1::CalcAnalyzerBands(int FStart, int FEnd, int Width) {
  // The bands bandCount_ - 1 steps apart from FStart to FEnd, and one more above.
  const auto Layout = LogBandLayout(FStart, FEnd, bandCount_ - 1, std::min(bandCount_ + 1, kAnalyzerBandCount),
                                    Width / kWidthTenths);
  if (!Layout) return;
  for (std::size_t i = 0; i < Layout->Bands.size(); ++i) {
    const TLogBand& Band = Layout->Bands[i];
    analyzerCentre_[i] = Band.Centre;
    analyzerLower_[i] = Band.Lower;
    analyzerUpper_[i] = Band.Upper;
    analyzerReach_[i] = Band.Reach;
  }
}

void TForm1::MMConnector2Trigger() {
  spec->SetEnabled(false);
  const auto& q = q_spec->Values;
  const std::int32_t Bins = std::min(static_cast<std::int32_t>(q.size()), q_spec->GetFFTLength() / 2);
  const double BinWidth = static_cast<double>(q_spec->GetSampleRate()) / q_spec->GetFFTLength();
  const double NoiseBins = WindowNoiseBins(q_spec->GetWindow(), q_spec->GetFFTLength());
  auto& v = spec->Values;
  // Each band shows the power of the bars within its reach, so the bands meet, a tone between
  // two centres shows in one of them, and pink noise reads level across the bands; the outer
  // two show half their neighbour.
  for (int i = 1; i + 1 < kAnalyzerBandCount; ++i)
    v[i] = SpanLevel(std::span(q).first(static_cast<std::size_t>(Bins)), ReachBins(analyzerReach_[i], BinWidth, Bins),
                     NoiseBins);
  v[0] = v[1] / kOuterBandDivisor;
  v[kAnalyzerBandCount - 1] = v[kAnalyzerBandCount - 2] / kOuterBandDivisor;
  spec->SetEnabled(true);
  if (spec->CustomPeakFreq) {
    int Loudest = 0;
    for (int i = 1; i < kAnalyzerBandCount; ++i)
      if (v[i] > v[Loudest]) Loudest = i;
    spec->PeakFreq = spec->LabelFreqs[static_cast<std::size_t>(Loudest)];
  }
  spec->Invalidate();
  ShowAverage(MMLevel5, MMLevelInL);
  ShowAverage(MMLevel6, MMLevelInR);
}

void TForm1::MMConnector1Trigger() {
  ShowOverload(overloadLeft_, MMLevelOutL, Label17);
  ShowOverload(overloadRight_, MMLevelOutR, Label18);
  ShowAverage(MMLevel4, MMLevelOutL);
  ShowAverage(MMLevel3, MMLevelOutR);
}

void TForm1::pan_overOLClick() {
  Label17->SetCaption("-inf");
  Label18->SetCaption("-inf");
  overloadLeft_ = kOverloadReset;
  overloadRight_ = kOverloadReset;
}

void TForm1::ClearSpectrumPeaks() {
  // Every band goes, the last one included.
  spec->SetNumPeaks(0);
  ZeroSpectrumValues();
  spec->SetNumPeaks(1);
}

void TForm1::SetDisplayKind(int Kind, const char* Text) {
  spec->SetKind(static_cast<TMMSpectrumKind>(Kind));
  if (windows_.AnaSetup) windows_.AnaSetup->LedLab1->SetCaption(Text);
}

void TForm1::DotsClick() { SetDisplayKind(static_cast<int>(TMMSpectrumKind::skDots), "DOTS"); }
void TForm1::VerticalLines1Click() { SetDisplayKind(static_cast<int>(TMMSpectrumKind::skVLines), "V-LINES"); }
void TForm1::Bars1Click() { SetDisplayKind(static_cast<int>(TMMSpectrumKind::skBars), "BARS"); }
void TForm1::Peaks1Click() { SetDisplayKind(static_cast<int>(TMMSpectrumKind::skPeaks), "PEAKS"); }
