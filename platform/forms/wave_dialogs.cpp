/*
 * Both wave dialogs complete their request by asking for a preview on deviceID_, where -1 means
 * the default device.
 */
#include "platform/forms/wave_dialogs.h"

namespace {

void AskForPreview(TFileDialogRequest& Request, int DeviceID) {
  Request.Preview = true;
  Request.PreviewDeviceID = DeviceID;
}

}  // namespace

void TMMWaveOpenDialog::CompleteRequest(TFileDialogRequest& Request) const { AskForPreview(Request, deviceID_); }

void TMMWaveSaveDialog::CompleteRequest(TFileDialogRequest& Request) const { AskForPreview(Request, deviceID_); }
