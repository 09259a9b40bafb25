/*
 * Test helpers around one CddaLibrary that is shared by the whole process. A CddaSession points
 * the library at a list of disc images through an environment variable, clears the read-failure
 * and delay hooks, initializes a handle and selects the drive for one image; its destructor
 * releases the handle and clears the hooks again. Read copies audio frames in plain, burst or sync
 * mode, and ErrorText turns a library code into text.
 */
#include "outside/cdda/cdda_library.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cddatest {

CddaLibrary& Library() {
  // A function-local static: the library is loaded once, on first use, and shared by every
  // session.
  static CddaLibrary L(DURURU32_PATH);
  return L;
}

CddaSession::CddaSession(const std::vector<std::string>& Images, int Index) {
  std::string List;
  // Paths are joined with ':', with no separator before the first.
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
  // The image drives are counted from the end of the device list: with 5 devices and 2 images,
  // Index 1 selects device 5 - 2 + 1 = 4.
  device_ = L.GetNumDevices(handle_) - static_cast<int>(Images.size()) + Index;
  selectCode_ = L.SetDeviceID(handle_, device_);
}

CddaSession::~CddaSession() {
  CddaLibrary& L = Library();
  // Done runs only when Init returned a nonzero handle.
  if (handle_ != 0) L.Done(&handle_);
  L.TestFailRead(-1);
  L.TestSetReadDelay(0);
}

int32_t CddaSession::Read(const std::string& Mode, int32_t Start, int32_t Count, int32_t Blocks,
                          std::vector<uint8_t>& Bytes, const std::function<void()>& Underway) {
  CddaLibrary& L = Library();
  Bytes.clear();
  std::vector<uint8_t> Block(static_cast<size_t>(Blocks) * CDDA_FRAME_BYTES);
  if (Mode == "normal") {
    if (Underway) Underway();
    for (int32_t At = Start; At < Start + Count; At += Blocks) {
      // The last step can be shorter: Start 0, Count 10 and Blocks 4 read 4, 4, then 2 frames.
      const int32_t N = std::min(Blocks, Start + Count - At);
      // The first nonzero code is returned at once, and Bytes keeps the frames read before it.
      if (int32_t Code = L.ReadAudio(handle_, Block.data(), At, N)) return Code;
      Bytes.insert(Bytes.end(), Block.begin(), Block.begin() + N * CDDA_FRAME_BYTES);
    }
    return 0;
  }
  const bool Burst = Mode == "burst";
  int32_t Code = Burst ? L.InitBurstCopy(handle_, Blocks, Start, Count)
                       : L.InitSyncCopy(handle_, Blocks, Start, Count);
  if (Code != 0) return Code;
  if (Underway) Underway();
  for (int32_t At = Start; At < Start + Count && Code == 0; At += Blocks) {
    const int32_t N = std::min(Blocks, Start + Count - At);
    Code = Burst ? L.ReadAudioBurst(handle_, Block.data()) : L.ReadAudioSync(handle_, Block.data());
    if (Code == 0) Bytes.insert(Bytes.end(), Block.begin(), Block.begin() + N * CDDA_FRAME_BYTES);
  }
  // Done runs even after a failed read, but the read's code takes precedence over Done's.
  const int32_t Done = Burst ? L.DoneBurstCopy(handle_) : L.DoneSyncCopy(handle_);
  return Code != 0 ? Code : Done;
}

std::string ErrorText(int32_t Code) {
  char Text[256] = {};
  // A nonzero return from the library means it gave no text, so a placeholder is returned.
  if (Library().GetErrorText(Code, Text, sizeof Text) != 0) return "(no text)";
  return Text;
}

}  // namespace cddatest
