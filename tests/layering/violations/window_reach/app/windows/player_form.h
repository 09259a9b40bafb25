#pragma once
// A window that plays through another window's components.
class TForm1;
class TFrmWavFile : public TForm {
  TForm1& main_;
};
