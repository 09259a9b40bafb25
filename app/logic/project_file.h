#pragma once
// Project files ("*.prj", INI): the analyzer settings and the equalizer's band layout.
// Which keys a command reads or writes depends on the command; one table says it.

#include <array>
#include <cstdint>
#include <string>

// Every key of a project file, in table order.
enum class TProjectKey : int {
  ckbDFS, ckbDAS, ckbSPI, SliderDM, Ol_Levl, SpinLS, SpinD, Level, SpinSS, SpinNP, cb_low, cb_mid, cb_top,
  Auto, Q, fAn, fEnd,
};
inline constexpr int kProjectKeyCount = 17;

// The commands that touch project files.
enum class TProjectUse {
  FirstShow,  // the main window's first showing reads "Default.prj"
  Close,      // closing the main window writes "Default.prj"
  Save,       // "Save as default" and "&Save Project File" write
  Load,       // "&Load Project File" reads
};

struct TProjectKeyInfo {
  TProjectKey Key;
  const char* Section;
  const char* Name;
  bool Boolean;
  std::int32_t Default;
};
const std::array<TProjectKeyInfo, kProjectKeyCount>& ProjectKeys();
// Whether Use reads or writes Key.
bool ProjectKeyUsed(TProjectKey Key, TProjectUse Use);

// The values of a project, Booleans as 1 and 0; each starts at its read default.
class TProjectValues {
 public:
  TProjectValues();
  std::int32_t Get(TProjectKey Key) const { return values_[static_cast<std::size_t>(Key)]; }
  void Set(TProjectKey Key, std::int32_t Value) { values_[static_cast<std::size_t>(Key)] = Value; }
  bool operator==(const TProjectValues&) const = default;

 private:
  std::array<std::int32_t, kProjectKeyCount> values_;
};

// Reads the keys of Use from FileName into Values (a missing file, section or key gives
// the key's default), then makes the band layout usable: Q within 3 .. 99, and "fAn" and
// "fEnd" within 1 .. 22000 with "fAn" below "fEnd", else both at their defaults.
void ReadProjectFile(const std::string& FileName, TProjectUse Use, TProjectValues& Values);
// Writes the keys of Use in one replace of the file; raises EIniFileException when the file
// can't be written (it then stays as it was).
void WriteProjectFile(const std::string& FileName, TProjectUse Use, const TProjectValues& Values);
