#pragma once
// The saves the kill test interrupts, shared by the test and the program it kills: each made
// with one value (the round) everywhere it writes, and what reads back (missing values as -1),
// all alike while the save was whole. The preset list takes a name a round and reads back as
// its count of names and its count of whole ones.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/logic/preset_file.h"
#include "app/logic/preset_list.h"
#include "app/logic/project_file.h"
#include "app/logic/stored_settings.h"
#include "app/logic/user_data.h"
#include "engine/registry_values.h"
#include "platform/vcl/ini_file.h"
#include "platform/vcl/string_list.h"
#include "platform/win/file_replace.h"

namespace apptest {

// The twelve values the main window's close writes to the store.
inline const std::vector<std::string> kCloseNames = {
    storekey::DeviceIdOut, storekey::CBModeOut, storekey::DeviceIdIn, storekey::CBModeIn,
    storekey::SampleRate,  storekey::CrossOver, storekey::AutoEq,     storekey::Comp,
    storekey::Top,         storekey::Left,      storekey::Wide,       storekey::Hei};

struct TSave {
  const char* What;
  std::function<void(int Round)> Save;
  std::function<std::vector<int>()> ReadBack;
};

inline std::vector<TSave> Saves() {
  return {
      {"the preset list",
       [](int Round) { AddPresetName(PresetListPath(), "Killed " + std::to_string(Round)); },
       [] {
         std::string Text;
         ReadWholeFile(PresetListPath(), Text);
         TStringList Names;
         Names.SetText(Text);
         int Whole = Text.empty() || Text.ends_with("\r\n") ? 0 : -1;
         for (int i = 0; i < Names.Count(); ++i) {
           const std::string Name = Names.Strings(i);
           const std::string Round = Name.rfind("Killed ", 0) == 0 ? Name.substr(7) : std::string();
           const std::size_t Digits = Round.rfind('-', 0) == 0 ? 1 : 0;
           if (Name == "Default" ||
               (Round.size() > Digits && Round.find_first_not_of("0123456789", Digits) == std::string::npos))
             ++Whole;
         }
         return std::vector<int>{Names.Count(), Whole};
       }},
      {"a preset's 31 faders",
       [](int Round) {
         TPresetFaders Faders;
         Faders.fill(Round);
         WritePresetFaders(PresetFilePath(), "Killed", Faders);
       },
       [] {
         const TIniFile Ini(PresetFilePath());
         std::vector<int> Values;
         for (int k = 1; k <= kPresetFaderCount; ++k) Values.push_back(Ini.ReadInteger("Killed", "Fader" + std::to_string(k), -1));
         return Values;
       }},
      {"the default project",
       [](int Round) {
         TProjectValues Values;
         for (const TProjectKeyInfo& Key : ProjectKeys()) Values.Set(Key.Key, Key.Boolean ? Round % 2 : Round);
         WriteProjectFile(DefaultProjectPath(), TProjectUse::Close, Values);
       },
       [] {
         const TIniFile Ini(DefaultProjectPath());
         std::vector<int> Values;
         for (const TProjectKeyInfo& Key : ProjectKeys())
           if (ProjectKeyUsed(Key.Key, TProjectUse::Close) && !Key.Boolean) Values.push_back(Ini.ReadInteger(Key.Section, Key.Name, -1));
         return Values;
       }},
      {"the close's store values",
       [](int Round) {
         std::vector<std::pair<std::string, TVariant>> Values;
         for (const std::string& Name : kCloseNames) Values.emplace_back(Name, std::int32_t{Round});
         WriteMainValues(Values);
       },
       [] {
         std::vector<int> Values;
         for (const std::string& Name : kCloseNames) Values.push_back(ReadMainInteger(Name, -1));
         return Values;
       }},
  };
}

}  // namespace apptest
