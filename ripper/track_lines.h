#pragma once
// What the track list shows: CD time as text, one tab-separated line per entry of the
// table of contents, the ISRC a line carries and disc texts made safe for the columns.
// Plain functions, so the list's content is tested without a window.

#include <cstdint>
#include <string>
#include <string_view>

#include "outside/include/cdda_api.h"

// A packed MSF as "h:mm:ss", with WithFrames ".ff" added (245 s and 7 frames read
// "0:04:05.07").
std::string FramesToTimeStr(std::uint32_t Msf, bool WithFrames);

// A number with Decimals places and a full stop, whatever the process locale says.
std::string FixedText(double Value, int Decimals);

// Disc text for one column: read up to its first zero within Size bytes, every control
// character (a tab would shift the columns) turned into a blank.
std::string DiscText(const char* Field, std::size_t Size);
std::string DiscText(std::string_view Text);

// The ISRC shown for a track: the CD-Text code when CD-Text was read and has one, else the
// code read with "Read ISRC-Code", else "---".
std::string TrackIsrc(bool CDTextValid, const std::string& CDTextIsrc, const std::string& ReadIsrc);

// "nn\ttitle\tstart\tlength\tx.xx MB\tYes|No\tYes|No\tisrc" of one entry.
std::string ComposeTrackLine(const CDDA_TOC_ENTRY& Entry, const std::string& Title, const std::string& Isrc);

// The entries the library's table of contents holds.
inline constexpr int TocEntryCount = static_cast<int>(sizeof(CDDA_TOC::Entries) / sizeof(CDDA_TOC_ENTRY));

// A track count from the library limited to the entries of the table.
int ClampTrackCount(std::int32_t Count);
