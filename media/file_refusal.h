#pragma once
// The words with which a road that reads a file refuses it: one text that names the file
// and says why, "song.wav: has no samples.", and the reasons themselves in plain words.
//
// Threads: plain functions; UnreadableFileReason looks at the disk on the caller's thread
// and opens nothing that could make it wait (a pipe is only looked at).

#include <string>

#include "platform/win/types.h"

// "<Name without its folder>: <Reason>." (a Reason that ends in a full stop or an
// ellipsis keeps it and gets no other).
std::string FileRefusalText(const std::string& Name, const std::string& Reason);
// Whether Text is a refusal that names Name already.
bool IsRefusalOf(const std::string& Text, const std::string& Name);

// Why Name can't be read as a file: "doesn't exist", "is a link to nothing", "is a
// folder", "is not a file but a pipe or a device", "can't be read: <the system's reason>";
// empty when it can be read.
std::string UnreadableFileReason(const std::string& Name);
// Whether the disk has an entry of that name (a link to nothing has one, a missing name
// has none).
bool NameIsOnDisk(const std::string& Name);

// The reason a file without samples is refused where it can't give anything.
inline const std::string kNoSamplesReason = "has no samples";
// Why a reader got no audio from Name: why it can't be read, or else kNoSamplesReason.
std::string NoAudioReason(const std::string& Name);

// The kind of Format's samples as a reason names it: "24-bit", "32-bit float", "A-law",
// "ADPCM", "format 85", ...
std::string SampleKindInWords(const WAVEFORMATEX& Format);
// Format's channels in words: "mono", "stereo", "three channels", ..., "9 channels".
std::string ChannelsInWords(int Channels);
