#pragma once
// The file a track is copied into: the name chosen in the save dialog without the
// extension of its file-name part, the two-digit track number and ".wav".

#include <string>

// "/rips/Album.wav" and entry 2 give "/rips/Album03.wav"; "/my.rips/Album" gives
// "/my.rips/Album03.wav".
std::string TrackFileName(const std::string& ChosenName, int Index);

// Clears the way for a track file: an existing file (or a link, itself) of that name is
// deleted. Raises EFCreateError when the name is a folder or the file can't be deleted.
void RemoveOldTrackFile(const std::string& FileName);
