#pragma once
// The CD library bound at run time, as its callers bind it, with one session over the disc
// images a test lists.

#include <functional>
#include <string>
#include <vector>

#include "outside/include/cdda_api.h"
#include "support/loaded_library.h"

namespace cddatest {

// The library's functions, each bound by its exported name.
struct CddaLibrary : testsupport::TLoadedLibrary {
  explicit CddaLibrary(const std::string& Path) : TLoadedLibrary(Path) {}
  CDDA_VERSION_FN Version = Function("cdda_Version");
  CDDA_INIT_FN Init = Function("cdda_Init");
  CDDA_DONE_FN Done = Function("cdda_Done");
  CDDA_HANDLE_FN GetNumDevices = Function("cdda_GetNumDevices");
  CDDA_HANDLE_INT_FN SetDeviceID = Function("cdda_SetDeviceID");
  CDDA_GET_DEVICE_NAME_FN GetDeviceName = Function("cdda_GetDeviceName");
  CDDA_GET_DRIVE_LETTER_FN GetDriveLetter = Function("cdda_GetDriveLetter");
  CDDA_HANDLE_INT_FN OpenDevice = Function("cdda_OpenDevice");
  CDDA_HANDLE_FN CloseDevice = Function("cdda_CloseDevice");
  CDDA_HANDLE_FN GetDeviceReady = Function("cdda_GetDeviceReady");
  CDDA_HANDLE_FN GetDeviceStatus = Function("cdda_GetDeviceStatus");
  CDDA_GET_DEVICE_CAPS_FN GetDeviceCaps = Function("cdda_GetDeviceCaps");
  CDDA_READ_TOC_FN ReadTOC = Function("cdda_ReadTOC");
  CDDA_CDTEXT_FN ReadCDText = Function("cdda_ReadCDText");
  CDDA_CDTEXT_FN FreeCDText = Function("cdda_FreeCDText");
  CDDA_READ_ISRC_FN ReadISRC = Function("cdda_ReadISRC");
  CDDA_READ_UPC_FN ReadUPC = Function("cdda_ReadUPC");
  CDDA_HANDLE_INT_FN SetSpeed = Function("cdda_SetSpeed");
  CDDA_HANDLE_INT_FN LockMedia = Function("cdda_LockMedia");
  CDDA_HANDLE_INT_FN LoadMedia = Function("cdda_LoadMedia");
  CDDA_HANDLE_FN GetPosition = Function("cdda_GetPosition");
  CDDA_HANDLE_FN GetCurrentTrack = Function("cdda_GetCurrentTrack");
  CDDA_PLAY_AUDIO_FN PlayAudio = Function("cdda_PlayAudio");
  CDDA_HANDLE_FN StopAudio = Function("cdda_StopAudio");
  CDDA_HANDLE_FN PauseAudio = Function("cdda_PauseAudio");
  CDDA_HANDLE_FN AbortReading = Function("cdda_AbortReading");
  CDDA_READ_AUDIO_FN ReadAudio = Function("cdda_ReadAudio");
  CDDA_INIT_COPY_FN InitBurstCopy = Function("cdda_InitBurstCopy");
  CDDA_HANDLE_FN DoneBurstCopy = Function("cdda_DoneBurstCopy");
  CDDA_READ_BLOCK_FN ReadAudioBurst = Function("cdda_ReadAudioBurst");
  CDDA_INIT_COPY_FN InitSyncCopy = Function("cdda_InitSyncCopy");
  CDDA_HANDLE_FN DoneSyncCopy = Function("cdda_DoneSyncCopy");
  CDDA_READ_BLOCK_FN ReadAudioSync = Function("cdda_ReadAudioSync");
  CDDA_GET_ERROR_TEXT_FN GetErrorText = Function("cdda_GetErrorText");
  CDDA_TEST_SET_IMAGE_FN TestSetImage = Function("cdda_TestSetImage");
  CDDA_TEST_INT_FN TestFailRead = Function("cdda_TestFailRead");
  CDDA_TEST_INT_FN TestSetReadDelay = Function("cdda_TestSetReadDelay");
};

// The library, loaded once per test process.
CddaLibrary& Library();

// Lists Images as the image drives, opens a session and selects image drive Index.
class CddaSession {
 public:
  CddaSession(const std::vector<std::string>& Images, int Index = 0);
  ~CddaSession();
  CddaSession(const CddaSession&) = delete;
  CddaSession& operator=(const CddaSession&) = delete;
  CDDA_HANDLE Handle() const { return handle_; }
  int32_t InitCode() const { return initCode_; }
  int DeviceIndex() const { return device_; }
  int32_t SelectCode() const { return selectCode_; }
  // Reads frames [Start, Start + Count) in a copy mode ("normal", "burst", "sync") in blocks of
  // Blocks frames; returns the first non-zero code, or 0 and the bytes. Underway is called
  // once the copy is set up, just before the first block is read.
  int32_t Read(const std::string& Mode, int32_t Start, int32_t Count, int32_t Blocks,
               std::vector<uint8_t>& Bytes, const std::function<void()>& Underway = {});

 private:
  CDDA_HANDLE handle_ = 0;
  int32_t initCode_ = 0;
  int device_ = -1;
  int32_t selectCode_ = 0;
};

std::string ErrorText(int32_t Code);

}  // namespace cddatest
