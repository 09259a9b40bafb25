// libFuzzer entry for appending to a WAV file: a file whose data can grow in place takes
// more data at its end and reads back with the old data, then the new, and its format and
// texts as they were; any other file is left alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/wave_io.h"
#include "support/fuzz_scratch_file.h"

namespace {

bool SameTexts(TWaveIOInfo* A, TWaveIOInfo* B) {
  for (std::size_t I = 0; I < A->InfoList->Nodes.size(); ++I)
    if (GetInfoText(A->InfoList, &A->InfoList->Nodes[I]) != GetInfoText(B->InfoList, &B->InfoList->Nodes[I]))
      return false;
  return true;
}

// The data bytes as they lie in the file (the sample conversions of an odd format may read
// fewer).
std::vector<std::uint8_t> AllData(const TWaveIOInfo* Info) {
  std::FILE* File = std::fopen(Info->FileName.c_str(), "rb");
  if (File == nullptr) std::abort();
  std::vector<std::uint8_t> Data(static_cast<std::size_t>(Info->DataSize));
  const bool Read = std::fseek(File, static_cast<long>(Info->DataOffset), SEEK_SET) == 0 &&
                    std::fread(Data.data(), 1, Data.size(), File) == Data.size();
  std::fclose(File);
  if (!Read) std::abort();
  return Data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string Name = fuzzsupport::WriteScratchFile("append.wav", Data, Size);
  TWaveIOInfo* Before = nullptr;
  if (ReadWaveFileInfo(Before, Name.c_str()) != WIOERR_NOERROR) return 0;
  if (!Before->DataCanGrow) {
    FreeWaveInfo(Before);
    return 0;
  }
  const std::vector<std::uint8_t> Old = AllData(Before);
  const std::int64_t Align = std::max<std::int64_t>(Before->Format()->nBlockAlign, 1);
  const std::vector<std::uint8_t> More(static_cast<std::size_t>(Align * 3), 0xA5);

  TWaveIOInfo* Writer = nullptr;
  if (ReadWaveFileInfo(Writer, Name.c_str()) != WIOERR_NOERROR || ReopenWaveFile(Writer) != WIOERR_NOERROR)
    std::abort();
  const std::int64_t End = Writer->DataOffset + Writer->DataSize;
  if (mmioSeek(Writer->Handle, End, MMIO_SEEK_SET) != End) std::abort();
  const std::int64_t Written = WriteWaveData(Writer, More.data(), static_cast<std::int64_t>(More.size()));
  if (FinishWaveFile(Writer) != WIOERR_NOERROR) std::abort();
  FreeWaveInfo(Writer);

  TWaveIOInfo* After = nullptr;
  if (ReadWaveFileInfo(After, Name.c_str()) != WIOERR_NOERROR) std::abort();
  std::vector<std::uint8_t> Expected = Old;
  if (Written > 0) Expected.insert(Expected.end(), More.begin(), More.begin() + Written);
  const bool Kept = AllData(After) == Expected && After->DataCanGrow &&
                    std::memcmp(After->Format(), Before->Format(), sizeof(WAVEFORMATEX) - sizeof(WORD)) == 0 &&
                    SameTexts(Before, After);
  FreeWaveInfo(Before);
  FreeWaveInfo(After);
  if (!Kept) std::abort();
  return 0;
}
