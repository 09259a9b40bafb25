#pragma once
// The binding of the CD digital-audio library "DURURU32.DLL": loaded by name on first use,
// its 36 cdda_ functions resolved in the order of its interface.
//
// Threads: any thread may load; the binding is set up under a lock. A failure is told to
// the user (on the main thread) at each attempt, and the next use tries again.

#include <string>

#include "outside/include/cdda_api.h"

struct TCddaLibrary {
  CDDA_VERSION_FN Version;
  CDDA_INIT_FN Init;
  CDDA_DONE_FN Done;
  CDDA_HANDLE_FN GetNumDevices;
  CDDA_HANDLE_INT_FN SetDeviceID;
  CDDA_SET_DEVICE_TYPE_FN SetDeviceType;
  CDDA_GET_DEVICE_NAME_FN GetDeviceName;
  CDDA_GET_DRIVE_LETTER_FN GetDriveLetter;
  CDDA_HANDLE_INT_FN OpenDevice;
  CDDA_HANDLE_FN CloseDevice;
  CDDA_HANDLE_FN GetDeviceReady;
  CDDA_HANDLE_FN GetDeviceStatus;
  CDDA_GET_DEVICE_CAPS_FN GetDeviceCaps;
  CDDA_READ_TOC_FN ReadTOC;
  CDDA_CDTEXT_FN ReadCDText;
  CDDA_CDTEXT_FN FreeCDText;
  CDDA_READ_ISRC_FN ReadISRC;
  CDDA_READ_UPC_FN ReadUPC;
  CDDA_HANDLE_INT_FN SetSpeed;
  CDDA_HANDLE_INT_FN LockMedia;
  CDDA_HANDLE_INT_FN LoadMedia;
  CDDA_HANDLE_FN GetPosition;
  CDDA_HANDLE_FN GetCurrentTrack;
  CDDA_PLAY_AUDIO_FN PlayAudio;
  CDDA_HANDLE_FN StopAudio;
  CDDA_HANDLE_FN PauseAudio;
  CDDA_HANDLE_FN ResumeAudio;
  CDDA_HANDLE_FN AbortReading;
  CDDA_READ_AUDIO_FN ReadAudio;
  CDDA_INIT_COPY_FN InitBurstCopy;
  CDDA_HANDLE_FN DoneBurstCopy;
  CDDA_READ_BLOCK_FN ReadAudioBurst;
  CDDA_INIT_COPY_FN InitSyncCopy;
  CDDA_HANDLE_FN DoneSyncCopy;
  CDDA_READ_BLOCK_FN ReadAudioSync;
  CDDA_GET_ERROR_TEXT_FN GetErrorText;
};

inline constexpr const char* CddaLoadErrorText = "Unable to load DURURU32.DLL";
inline constexpr const char* CddaVersionErrorText = "Invalid CDDA DLL version";

// Loads and binds the library unless it is bound; whether it is bound. A library that is
// missing, lacks a function or is older than version 20 is not bound (a message box says so).
bool LoadCddaLibrary();
const TCddaLibrary& CddaLibrary();
// The library's text for Code; empty when it has none or is not bound.
std::string CddaErrorText(int Code);
