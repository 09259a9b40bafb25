#pragma once
// The files the main program keeps for its user: the preset file "Equalizer.dat", its
// name list "Equalizer.cob" and the project files in "Project\". They live in the user
// data folder (platform/win/paths.h); the program folder ships their first versions.

#include <cstdint>
#include <string>

#include "platform/vcl/ini_file.h"

inline constexpr const char* kPresetFileName = "Equalizer.dat";
inline constexpr const char* kPresetListName = "Equalizer.cob";
inline constexpr const char* kProjectFolderName = "Project";
inline constexpr const char* kDefaultProjectName = "Project\\Default.prj";

// Copies each shipped default that the user data folder does not hold yet from the program
// folder, creating the folders it needs; a user's file is never replaced. Returns false
// when the data folder can't be made (the program then runs on defaults).
bool SeedUserData();

// The files above are read whole at start; one larger than this (far above any real one)
// is not read: the program starts on defaults and tells so, and keeps from rewriting it.
inline constexpr std::int64_t kUserFileSizeLimit = kIniFileSizeLimit;
// True when FileName is larger than kUserFileSizeLimit.
bool UserFileTooLarge(const std::string& FileName);
// What the program tells of such a file, naming it.
std::string UserFileTooLargeText(const std::string& FileName);

// Full names in the user data folder.
std::string PresetFilePath();
std::string PresetListPath();
std::string ProjectFolderPath();
std::string DefaultProjectPath();
