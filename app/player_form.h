#pragma once
// TFrmWavFile, "Mp3 Player and refresher - Wave Recorder and Player ": the file player,
// refresher and recorder. It drives the main window's audio components (the file source,
// the sinks, the trigger, the recorder and the devices); its level bars show what the main
// window's last connector passes.
//
// Threads: every handler runs on the GUI thread.

#include <string>

#include "platform/forms/form.h"

class TButton;
class TForm1;
class TLabel;
class TMMBitmapButton;
class TMMBitmapSlider;
class TMMLEDMode;
class TMMLEDPanel;
class TMMLevel;
class TMMMPEGFile;
class TMMNumberEdit;
class TMMSlider;
class TMMWheel;
class TProgressBar;
class TTimer;

class TFrmWavFile : public TForm {
 public:
  TFrmWavFile(TComponent* AOwner, TForm1& Main);
  std::string ClassName() const override { return "TFrmWavFile"; }

  // Fills the information controls for the file of the main window's file source: name,
  // size, sample rate, bits, channels, and for an MPEG file its bit rate, layer and frames;
  // the loop end becomes the file's length.
  void ShowFileInfo();

  // --- Transport ---------------------------------------------------------------------
  TMMBitmapButton* btn_eject;
  TMMBitmapButton* btn_play;
  TMMBitmapButton* btn_pause;
  TMMBitmapButton* btn_stop;
  TMMBitmapButton* btn_scip_b;
  TMMBitmapButton* btn_scip_f;
  TMMBitmapButton* bntloop1;
  TMMBitmapButton* btn_Rec_File;
  TMMBitmapButton* btn_Rec;
  TMMSlider* TrackBar;
  TMMBitmapSlider* Volume;
  TMMWheel* Panning;

  // --- Loop and fade ------------------------------------------------------------------
  TLabel* Label24;
  TMMNumberEdit* edts1;
  TLabel* Label25;
  TMMNumberEdit* edte1;
  TLabel* labFade;
  TMMNumberEdit* numFade;

  // --- Refresh ------------------------------------------------------------------------
  TButton* btn_write;
  TButton* btn_wave;
  TProgressBar* ProgressBar1;
  TLabel* lab_sec;

  // --- Information --------------------------------------------------------------------
  TLabel* Label34;
  TMMLEDPanel* MMLEDPanel9;
  TMMLEDPanel* lab_Srate;
  TMMLEDPanel* lab_bit;
  TMMLEDPanel* mpkbit;
  TMMLEDMode* MMLEDMode2;
  TLabel* lblLayer;
  TLabel* lblLayer2;
  TLabel* labTperF;
  TLabel* labFrames;
  TLabel* lab_time;
  TLabel* lab_remain;
  TLabel* lab_recFile;

  TMMLevel* MMLevel5;
  TMMLevel* MMLevel6;
  TButton* Button1;

  // Reads the properties of MPEG files only; made when the first one is shown.
  TMMMPEGFile* mp3File = nullptr;
  // The play position's timer (500 ms) and the refresh's seconds counter (1000 ms).
  TTimer* wavetimer;
  TTimer* Timer1;

 private:
  void CreateControls();

  TForm1& main_;
};
