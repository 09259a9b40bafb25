#pragma once
// The preset store: named sets of the ten parameter values, kept in "vivifier.set" in the
// plug-in's data folder, plus the built-in set "Normal". Window thread.
//
// The file is 8-bit text: the title line, then per preset a name line and a values line
// ("72,31,50,30,50,100,50,50,0,50"); lines end in CR LF when written. Reading is tolerant:
// any run of control bytes (below 32) ends a line, so CR LF, LF and CR files read alike;
// bytes from 128 up are text, so UTF-8 names survive; a line keeps its first 50 characters
// and drops the rest. A line after a name that does not start like values (a number or an
// empty field) leaves that preset with the "Normal" values and is read as the next name; fields missing from a values line come from
// "Normal"; every value is held to 0..100. Presets after the hundredth are not listed but
// are written back unchanged, and a file whose title is wrong is kept aside as
// "vivifier.set.bak" before it is replaced. Every write replaces the file atomically.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/settings.h"

struct TPresetSlot {
  TParameterValues Values{};
  bool Used = false;
  std::string Name;
};

class PresetStore {
 public:
  static constexpr int kFileSlots = 100;
  static constexpr int kNormalSlot = 101;
  static constexpr std::size_t kNameLength = 50;   // characters kept of a line
  static constexpr std::size_t kEditLength = 49;   // characters of a new name
  static constexpr const char* kTitle = "Vivifier 0.17 preset file";
  static constexpr const char* kFileName = "vivifier.set";

  PresetStore();
  virtual ~PresetStore();

  // Prepares the data folder in the user data folder (see PluginDataFolder: a preset file
  // beside the library at LibraryFolder is the first one), the file path and a cleared
  // selection, then reads the file. False when no folder could be made.
  bool OpenPresets(const std::string& LibraryFolder);

  // Reads the file and refills the list. A file that does not exist is created with the
  // default text; one that exists but can't be read is left alone and the default text is
  // parsed in its place.
  void ReadPresetFile();
  // Parses Data into slots 0.. and sets the last index (−1 when the title is wrong).
  void ParsePresetFile(std::string_view Data);
  // Writes the title and every used slot up to the last index, then the unlisted tail.
  bool WritePresetFile();
  bool WriteDefaultFile();
  // The names of slots 0..last index, in slot order; clears the selection.
  std::vector<std::string> FillList();

  // The dialog's buttons. Each reports a refusal through the plug-in's message box and
  // returns false, changing nothing.
  // Load: copies the selected slot to the selected preset and fires OnPresetLoaded.
  bool LoadPreset();
  // Save: fires OnSlidersToPreset to fill the current values, then appends a preset named
  // Name (control characters removed, 49 characters kept), rewrites and rereads the file.
  // Refused without a name, when 100 presets exist, or when the file can't be written.
  bool SavePreset(const std::string& Name);
  // Delete: asks, then drops the selected preset, rewrites and rereads the file.
  bool DeletePreset();

  std::int32_t GetSelection() const { return selection_; }
  void SetSelection(std::int32_t Value) { selection_ = Value; }
  std::int32_t GetLastIndex() const { return lastIndex_; }
  const TPresetSlot& Slot(int Index) const { return slots_.at(static_cast<std::size_t>(Index)); }
  const TPresetSlot& GetSelectedPreset() const { return selected_; }
  const std::string& GetFolder() const { return folder_; }
  const std::string& GetFileName() const { return fileName_; }
  const std::vector<std::string>& GetList() const { return list_; }

  // Filled from the sliders when OnSlidersToPreset runs (the window's command 258).
  TParameterValues CurrentValues = kNormalValues;

  // Window thread, synchronously: set CurrentValues from the sliders.
  std::function<void()> OnSlidersToPreset;
  // Window thread: apply GetSelectedPreset() to the sliders and the engine (command 257);
  // the handler may defer the work.
  std::function<void()> OnPresetLoaded;

 private:
  // True when the selection names a listed preset; otherwise says "No preset selected !"
  // under Caption.
  bool SelectionUsable(const char* Caption) const;

  std::string folder_;
  std::string fileName_;
  std::array<TPresetSlot, kNormalSlot + 1> slots_{};
  TPresetSlot selected_;
  std::int32_t lastIndex_ = -1;
  std::int32_t selection_ = -1;
  std::vector<std::string> list_;
  std::string unlisted_;      // the file's presets after the hundredth, as CR LF lines
  bool titleMismatch_ = false;
  std::string mismatched_;    // the file as read when its title was wrong
};
