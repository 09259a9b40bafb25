// libFuzzer entry for the MPEG library: every input is named as an MPEG file, opened, its
// information and tag read, decoded to the end (bounded by what its bytes can hold), then
// sought into and decoded a little again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "outside/include/mpeg_decoder_api.h"
#include "support/fuzz_scratch_file.h"

extern "C" {
MPEG_HANDLE mpeg_Init(int32_t* Value, MPEG_CHANGE_CALLBACK Callback, void* UserData);
int32_t mpeg_Done(MPEG_HANDLE* Handle);
int32_t mpeg_SetFileName(MPEG_HANDLE Handle, const char* Name);
int32_t mpeg_GetFileInfo(MPEG_HANDLE Handle, MPEG_FILE_INFO* Info);
int32_t mpeg_OpenFile(MPEG_HANDLE Handle);
int32_t mpeg_CloseFile(MPEG_HANDLE Handle);
int32_t mpeg_SetPosition(MPEG_HANDLE Handle, int32_t Frame);
int32_t mpeg_ReadDataBytes(MPEG_HANDLE Handle, void* Buffer, int32_t Count);
int32_t mpeg_ScanFileEx(MPEG_HANDLE Handle, int32_t, int32_t);
int32_t mpeg_ReadID3Tag(MPEG_HANDLE Handle, uint8_t* Tag128);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string Name = fuzzsupport::WriteScratchFile("stream.mp3", Data, Size);
  int32_t Value = 0;
  MPEG_HANDLE Handle = mpeg_Init(&Value, nullptr, nullptr);
  if (Handle == 0) std::abort();
  if (mpeg_SetFileName(Handle, Name.c_str()) == MPEG_ERR_NONE) {
    MPEG_FILE_INFO Info{};
    mpeg_GetFileInfo(Handle, &Info);
    std::uint8_t Tag[128];
    mpeg_ReadID3Tag(Handle, Tag);
    mpeg_ScanFileEx(Handle, 0, 0);
    std::vector<std::uint8_t> Buffer(4608);
    if (mpeg_OpenFile(Handle) == MPEG_ERR_NONE) {
      // Never more audio than the bytes could hold at the lowest bit rate (as the library's
      // tests have it), and a loop that ends.
      const std::int64_t Bound = static_cast<std::int64_t>(Size) * 600 + 4608;
      std::int64_t Total = 0;
      for (;;) {
        const int32_t Got = mpeg_ReadDataBytes(Handle, Buffer.data(), static_cast<int32_t>(Buffer.size()));
        if (Got <= 0) break;
        Total += Got;
        if (Total > Bound) std::abort();
      }
      mpeg_SetPosition(Handle, Info.Frames / 2);
      mpeg_ReadDataBytes(Handle, Buffer.data(), static_cast<int32_t>(Buffer.size()));
      mpeg_CloseFile(Handle);
    }
  }
  if (mpeg_Done(&Handle) != MPEG_ERR_NONE) std::abort();
  return 0;
}
