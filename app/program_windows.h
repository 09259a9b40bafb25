#pragma once
// The main program's windows, made once at start in a fixed order and kept until the end:
// the splash first, then the main window and the fourteen others. A window opens another
// through this record; the audio they share is the main chain (app/logic/audio_chain.h).

class TApplication;
class TFrmQmk;
class TForm1;
class TFrmLoad;
class TAnaSetup;
class TFrmWavFile;
class TfDrvIn;
class TfDrvOut;
class TfNormalize;
class TfConvert;
class TfEncode;
class TForm2;
class TfMix;
class TfHelp;
class TMainForm;
class TfSkins;
class TfEq;

struct TProgramWindows {
  TFrmQmk* FrmQmk = nullptr;
  TForm1* Form1 = nullptr;
  TFrmLoad* FrmLoad = nullptr;
  TAnaSetup* AnaSetup = nullptr;
  TFrmWavFile* FrmWavFile = nullptr;
  TfDrvIn* fDrvIn = nullptr;
  TfDrvOut* fDrvOut = nullptr;
  TfNormalize* fNormalize = nullptr;
  TfConvert* fConvert = nullptr;
  TfEncode* fEncode = nullptr;
  TForm2* Form2 = nullptr;
  TfMix* fMix = nullptr;
  TfHelp* fHelp = nullptr;
  TMainForm* MainForm = nullptr;
  TfSkins* fSkins = nullptr;
  TfEq* fEq = nullptr;
};

// Opens Window, once it exists: the one way a window shows another.
template <class TWindow>
void OpenWindow(TWindow* Window) {
  if (Window) Window->Show();
}

// Shows and paints the splash, titles the application "Sonobrite" and makes the fifteen
// windows in their order (the main window first, so it is the application's main form).
// The main window's first showing happens when the application shows it.
TProgramWindows CreateProgramWindows(TApplication* Application);
