#include "outside/cdda/cdda_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace cddatest {

CddaLibrary::CddaLibrary() {
  Handle = dlopen(DURURU32_PATH, RTLD_NOW | RTLD_LOCAL);
  if (Handle == nullptr) {
    ADD_FAILURE() << dlerror();
    return;
  }
#define BIND(Name, Type) Name = reinterpret_cast<Type>(dlsym(Handle, "cdda_" #Name))
  BIND(Version, CDDA_VERSION_FN);
  BIND(Init, CDDA_INIT_FN);
  BIND(Done, CDDA_DONE_FN);
  BIND(GetNumDevices, CDDA_HANDLE_FN);
  BIND(SetDeviceID, CDDA_HANDLE_INT_FN);
  BIND(GetDeviceName, CDDA_GET_DEVICE_NAME_FN);
  BIND(GetDriveLetter, CDDA_GET_DRIVE_LETTER_FN);
  BIND(OpenDevice, CDDA_HANDLE_INT_FN);
  BIND(CloseDevice, CDDA_HANDLE_FN);
  BIND(GetDeviceReady, CDDA_HANDLE_FN);
  BIND(GetDeviceStatus, CDDA_HANDLE_FN);
  BIND(GetDeviceCaps, CDDA_GET_DEVICE_CAPS_FN);
  BIND(ReadTOC, CDDA_READ_TOC_FN);
  BIND(ReadCDText, CDDA_CDTEXT_FN);
  BIND(FreeCDText, CDDA_CDTEXT_FN);
  BIND(ReadISRC, CDDA_READ_ISRC_FN);
  BIND(ReadUPC, CDDA_READ_UPC_FN);
  BIND(SetSpeed, CDDA_HANDLE_INT_FN);
  BIND(LockMedia, CDDA_HANDLE_INT_FN);
  BIND(LoadMedia, CDDA_HANDLE_INT_FN);
  BIND(GetPosition, CDDA_HANDLE_FN);
  BIND(GetCurrentTrack, CDDA_HANDLE_FN);
  BIND(PlayAudio, CDDA_PLAY_AUDIO_FN);
  BIND(StopAudio, CDDA_HANDLE_FN);
  BIND(PauseAudio, CDDA_HANDLE_FN);
  BIND(AbortReading, CDDA_HANDLE_FN);
  BIND(ReadAudio, CDDA_READ_AUDIO_FN);
  BIND(InitBurstCopy, CDDA_INIT_COPY_FN);
  BIND(DoneBurstCopy, CDDA_HANDLE_FN);
  BIND(ReadAudioBurst, CDDA_READ_BLOCK_FN);
  BIND(InitSyncCopy, CDDA_INIT_COPY_FN);
  BIND(DoneSyncCopy, CDDA_HANDLE_FN);
  BIND(ReadAudioSync, CDDA_READ_BLOCK_FN);
  BIND(GetErrorText, CDDA_GET_ERROR_TEXT_FN);
  BIND(TestSetImage, CDDA_TEST_SET_IMAGE_FN);
  BIND(TestFailRead, CDDA_TEST_INT_FN);
  BIND(TestSetReadDelay, CDDA_TEST_INT_FN);
#undef BIND
}

CddaLibrary::~CddaLibrary() {
  if (Handle != nullptr) dlclose(Handle);
}

CddaLibrary& Library() {
  static CddaLibrary L;
  return L;
}

CddaSession::CddaSession(const std::vector<std::string>& Images, int Index) {
  std::string List;
  for (const std::string& Path : Images) List += (List.empty() ? "" : ":") + Path;
  setenv("AURALUX_CD_IMAGES", List.c_str(), 1);
  CddaLibrary& L = Library();
  // Undo what an earlier test left in the process-wide drive table.
  for (int I = 0; I < static_cast<int>(Images.size()); ++I) L.TestSetImage(I, Images[I].c_str());
  L.TestFailRead(-1);
  L.TestSetReadDelay(0);
  int32_t Value = CDDA_INIT_KEY;
  uint8_t Flag = 0;
  handle_ = L.Init(&Value, &Flag);
  initCode_ = Value;
  device_ = L.GetNumDevices(handle_) - static_cast<int>(Images.size()) + Index;
  selectCode_ = L.SetDeviceID(handle_, device_);
}

CddaSession::~CddaSession() {
  CddaLibrary& L = Library();
  if (handle_ != 0) L.Done(&handle_);
  L.TestFailRead(-1);
  L.TestSetReadDelay(0);
}

int32_t CddaSession::Read(const std::string& Mode, int32_t Start, int32_t Count, int32_t Blocks,
                          std::vector<uint8_t>& Bytes) {
  CddaLibrary& L = Library();
  Bytes.clear();
  std::vector<uint8_t> Block(static_cast<size_t>(Blocks) * CDDA_FRAME_BYTES);
  if (Mode == "normal") {
    for (int32_t At = Start; At < Start + Count; At += Blocks) {
      const int32_t N = std::min(Blocks, Start + Count - At);
      if (int32_t Code = L.ReadAudio(handle_, Block.data(), At, N)) return Code;
      Bytes.insert(Bytes.end(), Block.begin(), Block.begin() + N * CDDA_FRAME_BYTES);
    }
    return 0;
  }
  const bool Burst = Mode == "burst";
  int32_t Code = Burst ? L.InitBurstCopy(handle_, Blocks, Start, Count)
                       : L.InitSyncCopy(handle_, Blocks, Start, Count);
  if (Code != 0) return Code;
  for (int32_t At = Start; At < Start + Count && Code == 0; At += Blocks) {
    const int32_t N = std::min(Blocks, Start + Count - At);
    Code = Burst ? L.ReadAudioBurst(handle_, Block.data()) : L.ReadAudioSync(handle_, Block.data());
    if (Code == 0) Bytes.insert(Bytes.end(), Block.begin(), Block.begin() + N * CDDA_FRAME_BYTES);
  }
  const int32_t Done = Burst ? L.DoneBurstCopy(handle_) : L.DoneSyncCopy(handle_);
  return Code != 0 ? Code : Done;
}

std::string ErrorText(int32_t Code) {
  char Text[256] = {};
  if (Library().GetErrorText(Code, Text, sizeof Text) != 0) return "(no text)";
  return Text;
}

}  // namespace cddatest
