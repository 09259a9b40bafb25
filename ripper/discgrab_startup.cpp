/*
 * Wires up the ripper at start-up. A two-character "/G" or "-G" argument goes to the CD reader,
 * and the audio classes' message box and busy cursor are routed to the forms layer. Stale
 * temporaries are cleared, the wave file class is registered with its size-limit check, and the
 * compression format dialog gets a filter.
 */
#include "ripper/discgrab_startup.h"

#include <algorithm>
#include <cctype>

#include "engine/busy_cursor.h"
#include "engine/conversion_chain.h"
#include "engine/message_box.h"
#include "engine/pcm.h"
#include "media/cd_reader.h"
#include "media/wave_file.h"
#include "platform/forms/acm_format_dialog.h"
#include "platform/forms/application.h"
#include "platform/forms/services.h"
#include "platform/win/paths.h"
#include "ripper/file_size_room.h"

bool HasFlagG(const std::vector<std::string>& Arguments) {
  return std::any_of(Arguments.begin(), Arguments.end(), [](const std::string& Argument) {
    // Only a whole two-character argument counts, so "/GX" or "G" do not; the letter is
    // upper-cased through unsigned char, as toupper requires.
    return Argument.size() == 2 && (Argument[0] == '/' || Argument[0] == '-') &&
           std::toupper(static_cast<unsigned char>(Argument[1])) == 'G';
  });
}

void InitializeDiscGrab(const std::vector<std::string>& Arguments) {
  if (HasFlagG(Arguments)) SetCDReaderFlagG();
  // A plain box with an OK button (the request's defaults).
  SetMMMessageBoxHook([](const std::string& Caption, const std::string& Text) {
    MessageBoxService().ShowMessageBox(TMessageBoxRequest{.Caption = Caption, .Text = Text});
  });
  SetMMBusyCursorHook([](bool Show) { Screen->SetCursor(Show ? TCursor::crHourGlass : TCursor::crDefault); });
  RemoveStaleTemporariesOfUserFolders();
  RegisterWaveFileClass();
  InstallFileSizeRoomCheck();
  InstallAcmFormatDialog([](const WAVEFORMATEX& Format) {
    // A format is offered only when 16-bit stereo 44100 Hz PCM can be converted into it.
    WAVEFORMATEX Cd{};
    MakePcmFormat(Cd, 16, 2, 44100);
    // The converter works in real time (its default quality).
    return CanConvertFormat(&Cd, &Format, true);
  });
}
