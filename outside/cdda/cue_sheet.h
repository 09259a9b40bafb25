#pragma once
// A CUE sheet looked over before libcdio is let near it: libcdio trusts the track numbers it
// reads (a sheet starting at TRACK 90 makes it read freed memory, one without a TRACK leaks)
// and opens the sheet's data files with a blocking open (a FIFO would hang it for good).

#include <cstdint>
#include <string>

namespace cdda {

// CDDA_ERR_NONE when the sheet at Path may be handed to libcdio. CDDA_ERR_CANNOT_OPEN when
// the sheet, or a data file it names that exists, is no regular file; CDDA_ERR_BAD_IMAGE when
// it holds no track, a track number outside 1..99, or numbers that do not fit its tracks.
int32_t CheckCueSheet(const std::string& Path);

}  // namespace cdda
