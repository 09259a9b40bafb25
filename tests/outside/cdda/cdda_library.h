#pragma once
// The CD library bound at run time, as its callers bind it, with one session over the disc
// images a test lists.

#include <string>
#include <vector>

#include "outside/include/cdda_api.h"

namespace cddatest {

struct CddaLibrary {
  CddaLibrary();
  ~CddaLibrary();
  void* Handle = nullptr;
  CDDA_VERSION_FN Version = nullptr;
  CDDA_INIT_FN Init = nullptr;
  CDDA_DONE_FN Done = nullptr;
  CDDA_HANDLE_FN GetNumDevices = nullptr;
  CDDA_HANDLE_INT_FN SetDeviceID = nullptr;
  CDDA_GET_DEVICE_NAME_FN GetDeviceName = nullptr;
  CDDA_GET_DRIVE_LETTER_FN GetDriveLetter = nullptr;
  CDDA_HANDLE_INT_FN OpenDevice = nullptr;
  CDDA_HANDLE_FN CloseDevice = nullptr;
  CDDA_HANDLE_FN GetDeviceReady = nullptr;
  CDDA_HANDLE_FN GetDeviceStatus = nullptr;
  CDDA_GET_DEVICE_CAPS_FN GetDeviceCaps = nullptr;
  CDDA_READ_TOC_FN ReadTOC = nullptr;
  CDDA_CDTEXT_FN ReadCDText = nullptr;
  CDDA_CDTEXT_FN FreeCDText = nullptr;
  CDDA_READ_ISRC_FN ReadISRC = nullptr;
  CDDA_READ_UPC_FN ReadUPC = nullptr;
  CDDA_HANDLE_INT_FN SetSpeed = nullptr;
  CDDA_HANDLE_INT_FN LockMedia = nullptr;
  CDDA_HANDLE_INT_FN LoadMedia = nullptr;
  CDDA_HANDLE_FN GetPosition = nullptr;
  CDDA_HANDLE_FN GetCurrentTrack = nullptr;
  CDDA_PLAY_AUDIO_FN PlayAudio = nullptr;
  CDDA_HANDLE_FN StopAudio = nullptr;
  CDDA_HANDLE_FN PauseAudio = nullptr;
  CDDA_HANDLE_FN AbortReading = nullptr;
  CDDA_READ_AUDIO_FN ReadAudio = nullptr;
  CDDA_INIT_COPY_FN InitBurstCopy = nullptr;
  CDDA_HANDLE_FN DoneBurstCopy = nullptr;
  CDDA_READ_BLOCK_FN ReadAudioBurst = nullptr;
  CDDA_INIT_COPY_FN InitSyncCopy = nullptr;
  CDDA_HANDLE_FN DoneSyncCopy = nullptr;
  CDDA_READ_BLOCK_FN ReadAudioSync = nullptr;
  CDDA_GET_ERROR_TEXT_FN GetErrorText = nullptr;
  CDDA_TEST_SET_IMAGE_FN TestSetImage = nullptr;
  CDDA_TEST_INT_FN TestFailRead = nullptr;
  CDDA_TEST_INT_FN TestSetReadDelay = nullptr;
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
  // Blocks frames; returns the first non-zero code, or 0 and the bytes.
  int32_t Read(const std::string& Mode, int32_t Start, int32_t Count, int32_t Blocks,
               std::vector<uint8_t>& Bytes);

 private:
  CDDA_HANDLE handle_ = 0;
  int32_t initCode_ = 0;
  int device_ = -1;
  int32_t selectCode_ = 0;
};

std::string ErrorText(int32_t Code);

}  // namespace cddatest
