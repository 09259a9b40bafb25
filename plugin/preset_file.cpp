/*
 * Reads, parses and rewrites the preset file behind PresetStore. OpenPresets fixes the folder and
 * the file name. ReadPresetFile then loads the text, or the default text, and ParsePresetFile
 * fills slots 0..99, lastIndex_ and the kept tail, which FillList turns into list_. Save and
 * Delete change one slot and call WritePresetFile; on success they reread the file so the slots
 * again run without gaps in list order, and on failure they undo the change. No parse touches slot
 * kNormalSlot, which holds the built-in set.
 */
#include "plugin/preset_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/win/file_replace.h"
#include "plugin/plugin_folder.h"
#include "plugin/plugin_messages.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Any control byte counts, tab included. The cast keeps bytes from 128 up, UTF-8 among them, from
// comparing as negative and ending the line.
bool IsLineEnd(char C) { return static_cast<unsigned char>(C) < 32; }

// The line at Pos, whole; Pos moves past it and the run of line-end bytes after it.
std::string_view NextLine(std::string_view Data, std::size_t& Pos) {
  const std::size_t start = Pos;
  while (Pos < Data.size() && !IsLineEnd(Data[Pos])) ++Pos;
  const std::string_view line = Data.substr(start, Pos - start);
  while (Pos < Data.size() && IsLineEnd(Data[Pos])) ++Pos;
  return line;
}

// The first Count characters of Text; a UTF-8 sequence counts as one character.
std::string KeepCharacters(std::string_view Text, std::size_t Count) {
  std::size_t chars = 0;
  std::size_t end = 0;
  for (; end < Text.size(); ++end) {
    // Continuation bytes are skipped before the count is checked, so the last kept character keeps
    // all of its bytes. Example: Count 1 on "é x" stops at the space and keeps both bytes of é.
    if ((static_cast<unsigned char>(Text[end]) & 0xC0) == 0x80) continue;
    if (chars == Count) break;
    ++chars;
  }
  return std::string(Text.substr(0, end));
}

// A values line starts with a number or an empty first field. The file holds a preset in two
// lines, so a values line that does not is a broken preset, never the next preset's name.
bool LooksLikeValues(std::string_view Line) {
  const std::size_t first = Line.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  std::size_t i = first;
  if (Line[i] == ',') return true;
  if (Line[i] == '+' || Line[i] == '-') ++i;
  return i < Line.size() && Line[i] >= '0' && Line[i] <= '9';
}

// A leading sign and digits, saturated, held to 0..100; a field without digits gives 0.
std::int32_t ParseField(std::string_view Field) {
  std::size_t i = 0;
  while (i < Field.size() && Field[i] == ' ') ++i;
  bool negative = false;
  if (i < Field.size() && (Field[i] == '+' || Field[i] == '-')) negative = Field[i++] == '-';
  // Digits saturate at INT_MAX and the clamp then turns any negative number into 0, so "-5" gives
  // 0 and "999999999999" gives 100.
  long long value = 0;
  for (; i < Field.size() && Field[i] >= '0' && Field[i] <= '9'; ++i)
    value = std::min<long long>(value * 10 + (Field[i] - '0'), INT_MAX);
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<long long>(value, 0, 100));
}

void ParseValues(std::string_view Line, TParameterValues& Values) {
  Values = kNormalValues;
  std::size_t start = 0;
  // Each field ends at the next comma or at the line end. Example: "72,31" sets fields 0 and 1 and
  // leaves the rest at Normal, while "72," sets field 1 to 0, because an empty field parses as 0.
  for (int field = 0; field < kParameterCount && start <= Line.size(); ++field) {
    const std::size_t comma = std::min(Line.find(',', start), Line.size());
    Values[field] = ParseField(Line.substr(start, comma - start));
    start = comma + 1;
  }
}

std::string JoinValues(const TParameterValues& Values) {
  std::string text;
  for (int i = 0; i < kParameterCount; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(std::clamp(Values[i], 0, 100));
  }
  return text;
}

std::string DefaultText() {
  return std::string(PresetStore::kTitle) + "\nNormal\n" + JoinValues(kNormalValues);
}

}  // namespace

PresetStore::PresetStore() {
  slots_[kNormalSlot] = TPresetSlot{kNormalValues, true, "Normal"};
}

PresetStore::~PresetStore() = default;

bool PresetStore::OpenPresets(const std::string& LibraryFolder) {
  folder_ = PluginDataFolder(LibraryFolder, {kFileName});
  selection_ = -1;
  if (folder_.empty()) {
    fileName_.clear();
    return false;
  }
  fileName_ = folder_ + kFileName;
  ReadPresetFile();
  return true;
}

void PresetStore::ReadPresetFile() {
  std::string data;
  // An empty file name counts as missing but falls to the second branch, so nothing is written.
  const int error = fileName_.empty() ? ENOENT : ReadWholeFile(fileName_, data);
  if (error == ENOENT && !fileName_.empty()) {
    WriteDefaultFile();
    // The default text is parsed even when writing it failed, so Normal is still listed.
    data = DefaultText();
  } else if (error != 0) {
    // Never replace a file that exists but can't be read: list "Normal" and leave it.
    data = DefaultText();
  }
  ParsePresetFile(data);
  FillList();
}

void PresetStore::ParsePresetFile(std::string_view Data) {
  for (int i = 0; i < kFileSlots; ++i) slots_[i] = TPresetSlot{};
  unlisted_.clear();
  mismatched_.clear();
  titleMismatch_ = false;

  std::size_t pos = 0;
  // The title is compared after cutting it to 50 characters. On a mismatch the whole text is kept
  // for the backup and no preset is listed.
  if (KeepCharacters(NextLine(Data, pos), kNameLength) != kTitle) {
    titleMismatch_ = true;
    mismatched_ = std::string(Data);
    lastIndex_ = -1;
    return;
  }
  int count = 0;
  while (pos < Data.size()) {
    const std::string_view name = NextLine(Data, pos);
    if (name.empty()) break;
    if (count == kFileSlots) {
      // Not listed, but kept: a later write puts these lines back unchanged.
      unlisted_.append(name).append(kLineEnd);
      while (pos < Data.size()) unlisted_.append(NextLine(Data, pos)).append(kLineEnd);
      break;
    }
    TParameterValues values = kNormalValues;
    // A name on the last line, with no values line after it, is still listed, with the Normal
    // values.
    if (pos < Data.size()) {
      const std::string_view line = NextLine(Data, pos);
      if (!LooksLikeValues(line)) continue;
      ParseValues(KeepCharacters(line, kNameLength), values);
    }
    slots_[count] = TPresetSlot{values, true, KeepCharacters(name, kNameLength)};
    ++count;
  }
  lastIndex_ = count - 1;
}

bool PresetStore::WritePresetFile() {
  if (fileName_.empty()) return false;
  std::string text = std::string(kTitle).append(kLineEnd);
  for (int i = 0; i <= lastIndex_; ++i) {
    if (!slots_[i].Used) continue;
    text.append(slots_[i].Name).append(kLineEnd);
    text.append(JoinValues(slots_[i].Values)).append(kLineEnd);
  }
  text += unlisted_;
  // The wrongly titled file is backed up first; if that fails nothing is written, so the text as
  // read is not lost. A successful write clears the mismatch, so later writes leave the backup
  // alone.
  if (titleMismatch_ && ReplaceFileContents(fileName_ + ".bak", mismatched_) != 0) return false;
  if (ReplaceFileContents(fileName_, text) != 0) return false;
  titleMismatch_ = false;
  mismatched_.clear();
  return true;
}

bool PresetStore::WriteDefaultFile() {
  return !fileName_.empty() && ReplaceFileContents(fileName_, DefaultText()) == 0;
}

std::vector<std::string> PresetStore::FillList() {
  list_.clear();
  for (int i = 0; i <= lastIndex_; ++i) list_.push_back(slots_[i].Name);
  selection_ = -1;
  return list_;
}

bool PresetStore::SelectionUsable(const char* Caption) const {
  if (selection_ >= 0 && selection_ <= lastIndex_) return true;
  PluginMessage("No preset selected !", Caption, TPluginMessageKind::pmInformation);
  return false;
}

bool PresetStore::LoadPreset() {
  if (!SelectionUsable("Loading preset...")) return false;
  selected_ = slots_[selection_];
  if (OnPresetLoaded) OnPresetLoaded();
  return true;
}

bool PresetStore::SavePreset(const std::string& Name) {
  if (OnSlidersToPreset) OnSlidersToPreset();
  std::string clean;
  for (char c : Name)
    if (!IsLineEnd(c)) clean += c;
  clean = KeepCharacters(clean, kEditLength);
  if (clean.empty()) {
    PluginMessage("Please type a name for the preset... ", "Saving preset...",
                  TPluginMessageKind::pmInformation);
    return false;
  }
  // With 100 presets lastIndex_ is 99, and 99 + 1 reaches kFileSlots, so the save is refused.
  if (lastIndex_ + 1 >= kFileSlots) {
    PluginMessage("The preset list is full. Please delete a preset first.", "Saving preset...",
                  TPluginMessageKind::pmInformation);
    return false;
  }
  TPresetSlot& slot = slots_[lastIndex_ + 1];
  slot = TPresetSlot{CurrentValues, true, clean};
  for (auto& v : slot.Values) v = std::clamp(v, 0, 100);
  ++lastIndex_;
  // When the write fails, the new slot and lastIndex_ are rolled back, leaving the store as it
  // was.
  if (!WritePresetFile()) {
    slot = TPresetSlot{};
    --lastIndex_;
    PluginMessage("Can't write the preset file " + fileName_, "Saving preset...",
                  TPluginMessageKind::pmError);
    return false;
  }
  ReadPresetFile();
  return true;
}

bool PresetStore::DeletePreset() {
  if (!SelectionUsable("Deleting preset...")) return false;
  TPresetSlot& slot = slots_[selection_];
  if (!PluginMessage("Do you really want to delete '" + slot.Name + "' preset ?", "Deleting preset...",
                     TPluginMessageKind::pmConfirm))
    return false;
  // Only Used is cleared: WritePresetFile skips unused slots, and the reread closes the gap.
  slot.Used = false;
  if (!WritePresetFile()) {
    slot.Used = true;
    PluginMessage("Can't write the preset file " + fileName_, "Deleting preset...",
                  TPluginMessageKind::pmError);
    return false;
  }
  ReadPresetFile();
  selection_ = -1;
  return true;
}
