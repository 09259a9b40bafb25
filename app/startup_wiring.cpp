#include "app/startup_wiring.h"

#include "app/logic/user_data.h"
#include "engine/busy_cursor.h"
#include "engine/dsp_plugin.h"
#include "engine/message_box.h"
#include "media/cda_file.h"
#include "media/envelope.h"
#include "media/mpeg_file.h"
#include "media/wave_file.h"
#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/win/paths.h"

namespace {

// The window of the form that owns a plug-in node (or of the form above its owner).
HWND PlugInParentWindow(const TComponent* Owner) {
  for (const TComponent* C = Owner; C != nullptr; C = C->GetOwner())
    if (const auto* Form = dynamic_cast<const TForm*>(C)) return Form->GetHandle();
  return nullptr;
}

// A plain box with an OK button (the request's defaults).
void ShowAudioMessage(const std::string& Caption, const std::string& Text) {
  MessageBoxService().ShowMessageBox(TMessageBoxRequest{.Caption = Caption, .Text = Text});
}

void ShowBusyCursor(bool Show) {
  // Devices pair the calls; the cursor shown before the first one comes back.
  static TCursor Remembered = TCursor::crDefault;
  if (!Screen) return;
  if (Show) {
    Remembered = Screen->GetCursor();
    Screen->SetCursor(TCursor::crHourGlass);
  } else {
    Screen->SetCursor(Remembered);
  }
}

}  // namespace

void WireProgramStartUp() {
  SetMMMessageBoxHook(ShowAudioMessage);
  SetMMBusyCursorHook(ShowBusyCursor);
  SetPlugInParentWindowLookup(PlugInParentWindow);
  RegisterWaveFileClass();
  RegisterMpegFileClass();
  RegisterCDAFileClass();
  RegisterEnvelopePointClass();
  SeedUserData();
  RemoveStaleTemporariesOfUserFolders();
}
