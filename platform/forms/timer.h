#pragma once
// TTimer: OnTimer every Interval milliseconds while Enabled, on the GUI thread, driven by
// the clock service (Qt timers in the programs, a manual clock in tests).

#include <string>

#include "platform/vcl/component.h"

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  std::string ClassName() const override { return "TTimer"; }

  bool GetEnabled() const { return enabled_; }
  // Enabling starts a new period; enabling an enabled timer changes nothing.
  void SetEnabled(bool Value);
  unsigned GetInterval() const { return interval_; }
  // A new interval starts a new period; 0 stops the timer.
  void SetInterval(unsigned Value);

  TNotifyEvent OnTimer;

  // Called by the clock service when a period has passed.
  void Fire();

 protected:
  void BeforeDestruction() override;

 private:
  void Update();
  bool enabled_ = true;
  unsigned interval_ = 1000;
  bool running_ = false;
};
