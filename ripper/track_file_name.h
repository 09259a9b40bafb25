#pragma once
// The file a track is copied into: the name chosen in the save dialog without the
// extension of its file-name part, the two-digit track number and ".wav". It is written
// whole or not at all (platform/win/whole_file_write.h): a file already there stays until
// the new one is complete.

#include <string>

// "/rips/Album.wav" and entry 2 give "/rips/Album03.wav"; "/my.rips/Album" gives
// "/my.rips/Album03.wav".
std::string TrackFileName(const std::string& ChosenName, int Index);

// The message for a track file that can't be written, with the errno value Error: a folder
// of that name is never taken for a track file.
std::string TrackWriteFailedText(const std::string& FileName, int Error);
// "<FileName> was not written: <Reason>." for the copy's log.
std::string TrackNotWrittenText(const std::string& FileName, const std::string& Reason);
