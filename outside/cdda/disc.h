#pragma once
// One disc as the library sees it: a drive or disc image opened through libcdio, with its
// table of contents checked once at opening so that no later call trusts a damaged image.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outside/include/cdda_api.h"

typedef struct _CdIo CdIo_t;

namespace cdda {

// Frames as the interface's MSF value: minutes in the low byte, then seconds, then frames.
uint32_t PackMsf(int32_t Frames);

// The drive at Path through libcdio, or nullptr; a name that is no block device (or image
// file) is refused before libcdio's open could block on it.
CdIo_t* OpenDrive(const std::string& Path);

class Disc {
 public:
  ~Disc();
  Disc(const Disc&) = delete;
  Disc& operator=(const Disc&) = delete;

  // Opens the image file or drive device at Path; a CDDA_ERR_ code when it cannot be opened
  // or its table of contents does not hold together.
  static int32_t Open(const std::string& Path, bool Image, std::unique_ptr<Disc>& Result);

  CdIo_t* Cdio() const { return cdio_; }
  bool Image() const { return image_; }
  int TrackCount() const { return static_cast<int>(tracks_.size()); }
  // Frames counted from the first track's start; the end is the lead-out.
  int32_t TrackStart(int Index) const { return tracks_[Index].Start; }
  int32_t TrackEnd(int Index) const;
  int32_t LeadOut() const { return leadOut_; }
  // Index of the track holding Frame, -1 outside the disc.
  int TrackAt(int32_t Frame) const;

  void ReadToc(CDDA_TOC& Toc) const;
  // One block per language; an empty list when the disc carries no CD-Text.
  std::vector<std::unique_ptr<CDDA_CDTEXT_BLOCK>> ReadCdText() const;
  int32_t ReadIsrc(int32_t Track, CDDA_ISRC& Isrc) const;
  int32_t ReadUpc(CDDA_UPC& Upc) const;

  // CDDA_ERR_NONE when [Start, Start + Count) lies on the disc inside audio tracks.
  int32_t CheckAudioRange(int32_t Start, int32_t Count) const;
  // Reads Count frames straight from the disc, watching Abort between sectors.
  int32_t ReadSectors(uint8_t* Buffer, int32_t Start, int32_t Count,
                      std::atomic<bool>& Abort) const;

 private:
  struct Track {
    int32_t Start;
    bool Audio;
    bool CopyPermitted;
    bool PreEmphasis;
    std::string Isrc;
  };
  Disc() = default;

  CdIo_t* cdio_ = nullptr;
  bool image_ = false;
  int firstTrack_ = 1;
  std::vector<Track> tracks_;
  int32_t leadOut_ = 0;
};

}  // namespace cdda
