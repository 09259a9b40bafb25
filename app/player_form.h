#pragma once
// TFrmWavFile, "Mp3 Player and refresher - Wave Recorder and Player ": the file player,
// refresher and recorder. Its level bars show what the main window's last connector passes.

#include "platform/forms/form.h"

class TMMLevel;
class TTimer;

class TFrmWavFile : public TForm {
 public:
  explicit TFrmWavFile(TComponent* AOwner);
  std::string ClassName() const override { return "TFrmWavFile"; }

  TMMLevel* MMLevel5;
  TMMLevel* MMLevel6;
  // The play position's timer.
  TTimer* wavetimer;
};
