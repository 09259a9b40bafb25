#pragma once
// The preset name list "Equalizer.cob": the names of the presets of "Equalizer.dat", one a
// line, in list order.
//
// The list in memory is never written over the file. Each change, a name added or taken
// out, is made under an exclusive lock on the file to what the file holds then, and the
// file is replaced in one piece: two programs changing the list one after the other both
// find their change in it, a crash leaves the old list or the new one, and a file that
// can't be read whole (larger than kUserFileSizeLimit, unreadable, no regular file) is
// refused rather than replaced by the few names a program holds. Names compare without
// regard to case, as the preset file's sections do. Any thread.

#include <string>
#include <vector>

// Adds Name at the end of the list in FileName unless it is there already; a missing file
// starts empty. The list as the file now holds it. Raises EFCreateError naming the file and
// the reason when it can't be read whole or written; the file is then as it was.
std::vector<std::string> AddPresetName(const std::string& FileName, const std::string& Name);

// Takes the first line naming Name out of the list in FileName (nothing is written when no
// line does). The list as the file now holds it; failures as for AddPresetName.
std::vector<std::string> RemovePresetName(const std::string& FileName, const std::string& Name);
