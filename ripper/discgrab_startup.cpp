#include "ripper/discgrab_startup.h"

#include "engine/busy_cursor.h"
#include "engine/conversion_chain.h"
#include "engine/message_box.h"
#include "engine/pcm.h"
#include "media/wave_file.h"
#include "platform/forms/acm_format_dialog.h"
#include "platform/forms/application.h"
#include "platform/forms/services.h"
#include "platform/win/paths.h"
#include "ripper/file_size_room.h"

void InitializeDiscGrab() {
  // A plain box with an OK button (the request's defaults).
  SetMMMessageBoxHook([](const std::string& Caption, const std::string& Text) {
    MessageBoxService().ShowMessageBox(TMessageBoxRequest{.Caption = Caption, .Text = Text});
  });
  SetMMBusyCursorHook([](bool Show) { Screen->SetCursor(Show ? TCursor::crHourGlass : TCursor::crDefault); });
  RemoveStaleTemporariesOfUserFolders();
  RegisterWaveFileClass();
  InstallFileSizeRoomCheck();
  InstallAcmFormatDialog([](const WAVEFORMATEX& Format) {
    WAVEFORMATEX Cd{};
    MakePcmFormat(Cd, 16, 2, 44100);
    // The converter works in real time (its default quality).
    return CanConvertFormat(&Cd, &Format, true);
  });
}
