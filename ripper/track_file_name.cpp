/*
 * Builds each track's output file name from the name chosen in the save dialog, and words the
 * messages for a track file that can't be written.
 */
#include "ripper/track_file_name.h"

#include <cerrno>
#include <cstdio>

#include "platform/win/whole_file_write.h"

std::string TrackFileName(const std::string& ChosenName, int Index) {
  const std::size_t Slash = ChosenName.find_last_of('/');
  const std::size_t NameStart = Slash == std::string::npos ? 0 : Slash + 1;
  const std::size_t Dot = ChosenName.find_last_of('.');
  std::string Stem = ChosenName;
  // A dot counts only inside the last path component, so a dot in a folder name is never taken for
  // an extension.
  if (Dot != std::string::npos && Dot >= NameStart) Stem.resize(Dot);
  char Number[24];
  // Index counts from 0 and file numbers from 1; %.2d pads to at least two digits, so entry 9
  // gives "10" and entry 99 gives "100".
  std::snprintf(Number, sizeof Number, "%.2d.wav", Index + 1);
  return Stem + Number;
}

std::string TrackWriteFailedText(const std::string& FileName, int Error) {
  if (Error == EISDIR) return "\"" + FileName + "\" is a folder, not a track file";
  return "\"" + FileName + "\" can't be written: " + WriteFailureText(Error);
}

std::string TrackNotWrittenText(const std::string& FileName, const std::string& Reason) {
  return FileName + " was not written: " + Reason + ".";
}
