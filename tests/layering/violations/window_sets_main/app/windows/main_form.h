/*
 * Declares the main window, exposing its spec pointer as a public member.
 */
#pragma once
class TForm1 : public TForm {
 public:
  TMMSpectrum* spec;
};
