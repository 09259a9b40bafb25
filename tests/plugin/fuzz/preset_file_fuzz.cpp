// libFuzzer entry for the preset file: whatever the file holds, the presets read from it are
// written back and read again unchanged, and the presets beyond the list survive the write.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin/preset_file.h"
#include "support/fuzz_scratch_file.h"

namespace {

struct TSeen {
  std::int32_t LastIndex;
  std::vector<TPresetSlot> Slots;
  std::vector<std::string> List;
};

TSeen Read(PresetStore& Store) {
  Store.ReadPresetFile();
  TSeen Seen{Store.GetLastIndex(), {}, Store.GetList()};
  for (int I = 0; I < PresetStore::kFileSlots; ++I) Seen.Slots.push_back(Store.Slot(I));
  return Seen;
}

bool Same(const TSeen& A, const TSeen& B) {
  if (A.LastIndex != B.LastIndex || A.List != B.List) return false;
  for (std::size_t I = 0; I < A.Slots.size(); ++I)
    if (A.Slots[I].Used != B.Slots[I].Used || A.Slots[I].Name != B.Slots[I].Name ||
        A.Slots[I].Values != B.Slots[I].Values)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static PresetStore Store;
  // The store keeps its file in the user data folder: the scratch folder here.
  static const bool Ready = ::setenv("AURALUX_DATA_DIR", fuzzsupport::ScratchFolder().c_str(), 1) == 0 &&
                            Store.OpenPresets(fuzzsupport::ScratchFolder());
  if (!Ready) std::abort();
  fuzzsupport::WriteWholeFile(Store.GetFileName(), Data, Size);
  const TSeen Before = Read(Store);
  if (!Store.WritePresetFile()) std::abort();
  const TSeen After = Read(Store);
  if (!Same(Before, After)) std::abort();
  return 0;
}
