// The automatic correction ("AUTO CORRECT "): band levels sampled from the output detector
// every 150 ms, turned into slider positions once a second. Both timers run on the GUI
// thread; the detector's magnitudes they read are published by the audio thread.
#include "app/windows/main_form.h"

#include "engine/peak_detect.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/form_building.h"
#include "platform/forms/timer.h"

void TForm1::CreateCorrection() {
  // The step mode, kept from the user's sight; picking one starts from a flat equalizer.
  rgLog = Place<TRadioGroup>(this, pan_settings, "rgLog", 620, 40, 170, 40);
  rgLog->SetVisible(false);
  rgLog->SetColumns(2);
  rgLog->Items().Add("Logarithmic");
  rgLog->Items().Add("Linear");
  rgLog->SetItemIndex(0);
  rgLog->OnClick = [this](TObject*) { rgLogClick(); };
  TimerDetect->OnTimer = [this](TObject*) { TimerDetectTimer(); };
  TimScan->OnTimer = [this](TObject*) { TimScanTimer(); };
}

void TForm1::TimerDetectTimer() {
  if (!cbAutoEQ->GetChecked()) return;
  const auto Levels = SampledBandLevels(bandReach_, PeakDetect->GetBinWidth(), PeakDetect->GetFFTLength() / 2,
                                        [this](std::int32_t Bin) { return PeakDetect->GetBinPeak(Bin); });
  for (int k = 0; k < kBandCount; ++k) correction_.Sample(k, Levels[k]);
}

void TForm1::TimScanTimer() {
  // On silence the sliders stay where they are, a user's move included.
  if (!cbAutoEQ->GetChecked() || !correction_.Heard()) return;
  const std::array<int, kBandCount> Positions = CorrectionStep(correction_, rgLog->GetItemIndex() == 0);
  MoveSliders(Positions);
  for (int k = 0; k < kBandCount; ++k) ValueLabels[k]->SetCaption(std::to_string(Sliders[k]->GetPosition()));
}

void TForm1::rgLogClick() { btn_eqFlatClick(); }

void TForm1::ResetCorrection() { correction_.Reset(); }
