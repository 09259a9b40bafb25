#pragma once
// The pack's wave file dialogs: open and save dialogs that offer the chosen file for
// listening on the wave output device DeviceID (-1: the default device). Everything
// else, and the state kept after Execute, is that of TOpenDialog and TSaveDialog. The
// request to the dialog service carries Preview and the device; the desktop dialog of
// this layer shows files only, since sound output lives above it. GUI thread only, as
// every dialog.

#include "platform/forms/dialogs.h"

// What a wave dialog adds to its file dialog, the open or the save dialog: the preview
// and the device it plays on.
template <class TFileDialog>
class TMMWaveFileDialog : public TFileDialog {
 public:
  using TFileDialog::TFileDialog;
  int GetDeviceID() const { return deviceID_; }
  void SetDeviceID(int Value) { deviceID_ = Value; }

 protected:
  void CompleteRequest(TFileDialogRequest& Request) const override {
    Request.Preview = true;
    Request.PreviewDeviceID = deviceID_;
  }

 private:
  int deviceID_ = -1;
};

class TMMWaveOpenDialog : public TMMWaveFileDialog<TOpenDialog> {
 public:
  explicit TMMWaveOpenDialog(TComponent* AOwner) : TMMWaveFileDialog(AOwner) {}
  std::string ClassName() const override { return "TMMWaveOpenDialog"; }
};

class TMMWaveSaveDialog : public TMMWaveFileDialog<TSaveDialog> {
 public:
  explicit TMMWaveSaveDialog(TComponent* AOwner) : TMMWaveFileDialog(AOwner) {}
  std::string ClassName() const override { return "TMMWaveSaveDialog"; }
};
