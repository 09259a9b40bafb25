/*
 * Every change of Enabled or Interval goes through Update, which stops any running service timer
 * and starts a fresh period. The constructor calls it too, so a new timer already runs at 1000 ms.
 */
#include "platform/forms/timer.h"

#include "platform/forms/control.h"
#include "platform/forms/services.h"

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  FORMS_GUI_ONLY();
  Update();
}

void TTimer::BeforeDestruction() {
  if (running_) ClockService().StopTimer(this);
  running_ = false;
  TComponent::BeforeDestruction();
}

void TTimer::Update() {
  if (running_) ClockService().StopTimer(this);
  // An interval of 0 leaves the timer stopped even while it is enabled.
  running_ = enabled_ && interval_ > 0;
  if (running_) ClockService().StartTimer(this, interval_);
}

void TTimer::SetEnabled(bool Value) {
  FORMS_GUI_ONLY();
  if (enabled_ == Value) return;
  enabled_ = Value;
  Update();
}

void TTimer::SetInterval(unsigned Value) {
  FORMS_GUI_ONLY();
  if (interval_ == Value) return;
  interval_ = Value;
  Update();
}

void TTimer::Fire() {
  if (!enabled_ || !OnTimer) return;
  RunUserEvent([this] { OnTimer(this); });
}
