/*
 * Reads and writes project keys from one table, kKeys, which gives each key its INI section, name,
 * kind and default together with a bit mask of the commands that use it. Reading and writing walk
 * the table in order and touch only the keys whose mask holds the command's bit, and
 * ProjectKeyUsed asks the same masks. After a read that includes the band keys, Q and the
 * frequency range are forced into usable values. TProjectValues keeps one int per key, indexed by
 * the key's enum value.
 */
#include "app/logic/project_file.h"

#include <algorithm>

#include "platform/vcl/ini_file.h"

namespace {

// One bit per command by enum value: FirstShow gives 1, Load (3) gives 8.
constexpr unsigned Bit(TProjectUse Use) { return 1u << static_cast<unsigned>(Use); }
// All four commands: 1 | 2 | 4 | 8 gives 15.
constexpr unsigned kAnalyzer = Bit(TProjectUse::FirstShow) | Bit(TProjectUse::Close) | Bit(TProjectUse::Save) |
                               Bit(TProjectUse::Load);
// The bar colours are left out of "Save as default", the project files and their loading.
constexpr unsigned kColour = Bit(TProjectUse::FirstShow) | Bit(TProjectUse::Close);
// The first showing takes "AUTO CORRECT " from the store instead.
constexpr unsigned kAuto = Bit(TProjectUse::Save) | Bit(TProjectUse::Load);
// Every command except Close, so closing the window does not write the band layout.
constexpr unsigned kBands = Bit(TProjectUse::FirstShow) | Bit(TProjectUse::Save) | Bit(TProjectUse::Load);

struct TKeyUse {
  TProjectKeyInfo Info;
  unsigned Uses;
};

// Rows sit in TProjectKey order because lookups index this array by the key's enum value; a row
// out of place would answer for another key.
constexpr std::array<TKeyUse, kProjectKeyCount> kKeys = {{
    {{TProjectKey::ckbDFS, "AnaSetup", "ckbDFS", true, 1}, kAnalyzer},
    {{TProjectKey::ckbDAS, "AnaSetup", "ckbDAS", true, 1}, kAnalyzer},
    {{TProjectKey::ckbSPI, "AnaSetup", "ckbSPI", true, 1}, kAnalyzer},
    {{TProjectKey::SliderDM, "AnaSetup", "SliderDM", false, 3}, kAnalyzer},
    {{TProjectKey::Ol_Levl, "AnaSetup", "Ol_Levl", false, 2}, kAnalyzer},
    {{TProjectKey::SpinLS, "AnaSetup", "SpinLS", false, -60}, kAnalyzer},
    {{TProjectKey::SpinD, "AnaSetup", "SpinD", false, 7}, kAnalyzer},
    {{TProjectKey::Level, "AnaSetup", "Level", false, 81}, kAnalyzer},
    {{TProjectKey::SpinSS, "AnaSetup", "SpinSS", false, 1}, kAnalyzer},
    {{TProjectKey::SpinNP, "AnaSetup", "SpinNP", false, 1}, kAnalyzer},
    {{TProjectKey::cb_low, "AnaSetup", "cb_low", false, 3}, kColour},
    {{TProjectKey::cb_mid, "AnaSetup", "cb_mid", false, 5}, kColour},
    {{TProjectKey::cb_top, "AnaSetup", "cb_top", false, 7}, kColour},
    {{TProjectKey::Auto, "Setup", "Auto", true, 1}, kAuto},
    {{TProjectKey::Q, "Setup", "Q", false, 6}, kBands},
    {{TProjectKey::fAn, "Setup", "fAn", false, 20}, kBands},
    {{TProjectKey::fEnd, "Setup", "fEnd", false, 20000}, kBands},
}};

// Built once at static initialisation: the same rows without their use masks, for ProjectKeys.
const std::array<TProjectKeyInfo, kProjectKeyCount> kInfos = [] {
  std::array<TProjectKeyInfo, kProjectKeyCount> infos{};
  for (std::size_t i = 0; i < kKeys.size(); ++i) infos[i] = kKeys[i].Info;
  return infos;
}();

}  // namespace

const std::array<TProjectKeyInfo, kProjectKeyCount>& ProjectKeys() { return kInfos; }

bool ProjectKeyUsed(TProjectKey Key, TProjectUse Use) { return (kKeys[static_cast<std::size_t>(Key)].Uses & Bit(Use)) != 0; }

TProjectValues::TProjectValues() {
  for (const TKeyUse& K : kKeys) values_[static_cast<std::size_t>(K.Info.Key)] = K.Info.Default;
}

void ReadProjectFile(const std::string& FileName, TProjectUse Use, TProjectValues& Values) {
  const TIniFile Ini(FileName);
  for (const TKeyUse& K : kKeys) {
    if (!(K.Uses & Bit(Use))) continue;
    const TProjectKeyInfo& I = K.Info;
    // A Boolean key reads with default true when its table default is nonzero and is stored as 1
    // or 0.
    Values.Set(I.Key, I.Boolean ? (Ini.ReadBool(I.Section, I.Name, I.Default != 0) ? 1 : 0)
                                : Ini.ReadInteger(I.Section, I.Name, I.Default));
  }
  // Only a use that reads Q, which also reads fAn and fEnd, has a band layout to check.
  if (!ProjectKeyUsed(TProjectKey::Q, Use)) return;
  // A stored Q of 120 becomes 99, and 1 becomes 3.
  Values.Set(TProjectKey::Q, std::clamp(Values.Get(TProjectKey::Q), 3, 99));
  const std::int32_t first = Values.Get(TProjectKey::fAn);
  const std::int32_t last = Values.Get(TProjectKey::fEnd);
  // The pair is reset together: fAn 500 with fEnd 400, or any fEnd of 25000, gives back 20 and
  // 20000.
  if (first < 1 || last > 22000 || first >= last) {
    Values.Set(TProjectKey::fAn, kKeys[static_cast<std::size_t>(TProjectKey::fAn)].Info.Default);
    Values.Set(TProjectKey::fEnd, kKeys[static_cast<std::size_t>(TProjectKey::fEnd)].Info.Default);
  }
}

void WriteProjectFile(const std::string& FileName, TProjectUse Use, const TProjectValues& Values) {
  TIniFile Ini(FileName);
  Ini.Update([&] {
    for (const TKeyUse& K : kKeys) {
      if (!(K.Uses & Bit(Use))) continue;
      const TProjectKeyInfo& I = K.Info;
      // Booleans are written from whether the stored value is nonzero, integers as stored.
      if (I.Boolean)
        Ini.WriteBool(I.Section, I.Name, Values.Get(I.Key) != 0);
      else
        Ini.WriteInteger(I.Section, I.Name, Values.Get(I.Key));
    }
  });
}
