/*
 * Opens a CD drive or a CUE/BIN image through libcdio and answers questions about the disc for the
 * rest of the library. Open checks the disc and copies its table into tracks_ (start sector,
 * audio, copy and pre-emphasis flags, ISRC) together with the lead-out, so TrackEnd, TrackAt,
 * ReadToc, ReadIsrc and CheckAudioRange work from that copy, while ReadCdText, ReadUpc and
 * ReadSectors query the handle again. Indices into tracks_ start at 0, and firstTrack_ turns them
 * into the disc's track numbers. An image's sheet goes through CheckCueSheet before libcdio sees
 * it, and ReadSectors takes the test hooks from the device table.
 */
#include "outside/cdda/disc.h"

#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include <cdio/cdio.h>
#include <cdio/cdtext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "outside/cdda/cue_sheet.h"
#include "outside/cdda/device_table.h"
#include "platform/win/regular_file.h"

namespace cdda {
namespace {

// Sectors per libcdio call: small transfers keep an abort prompt and suit every drive.
constexpr int32_t kTransferFrames = 32;

// Copies a text from the disc into a fixed field, cut at a UTF-8 character boundary and
// always zero-terminated.
void CopyField(char* Field, size_t Size, const char* Text) {
  // Zeroing first leaves the field terminated, and empty for a null text.
  std::memset(Field, 0, Size);
  if (Text == nullptr) return;
  size_t Length = strnlen(Text, Size - 1);
  // At the cut, back up over UTF-8 continuation bytes so the copy stops before a whole character:
  // with Size 5 and "abc" followed by a two-byte character at offsets 3 and 4, Length drops from 4
  // to 3 and "abc" is copied.
  if (Length == Size - 1) {
    while (Length > 0 && (static_cast<unsigned char>(Text[Length]) & 0xC0) == 0x80) --Length;
  }
  std::memcpy(Field, Text, Length);
}

bool ValidIsrc(const char* Text) {
  if (Text == nullptr) return false;
  // Looking at no more than 16 characters keeps a long or unterminated string from being scanned
  // in full, and it still fails the check for 12.
  const size_t Length = strnlen(Text, 16);
  if (Length != 12) return false;
  return std::all_of(Text, Text + Length,
                     [](char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z'); });
}

}  // namespace

// Minutes go in the low byte, seconds in the next, frames in the third; 4575 frames gives 1
// minute, 61 % 60 = 1 second, 0 frames, so 0x000101. Minutes are cut to 8 bits.
uint32_t PackMsf(int32_t Frames) {
  const uint32_t Minutes = static_cast<uint32_t>(Frames / 4500) & 0xFF;
  const uint32_t Seconds = static_cast<uint32_t>((Frames / 75) % 60);
  const uint32_t Rest = static_cast<uint32_t>(Frames % 75);
  return Minutes | (Seconds << 8) | (Rest << 16);
}

CdIo_t* OpenDrive(const std::string& Path) {
  // Only a regular file or a block device reaches cdio_open; anything else yields null, which
  // ProbeDrives also relies on.
  return IsRegularFile(Path.c_str(), TFileKinds::RegularOrBlockDevice) ? cdio_open(Path.c_str(), DRIVER_DEVICE)
                                                                        : nullptr;
}

Disc::~Disc() {
  if (cdio_ != nullptr) cdio_destroy(cdio_);
}

int32_t Disc::Open(const std::string& Path, bool Image, std::unique_ptr<Disc>& Result) {
  // Cleared first, so every failed open leaves Result empty.
  Result.reset();
  // An empty path is an image drive with no disc in it.
  if (Path.empty()) return CDDA_ERR_NOT_READY;
  std::unique_ptr<Disc> D(new Disc());
  D->image_ = Image;
  if (Image) {
    // libcdio reads the sheet's BIN files itself; a sheet that cannot be read at all is the
    // same as no disc at all, a sheet that names missing data is a damaged image.
    if (const int32_t Code = CheckCueSheet(Path); Code != CDDA_ERR_NONE) return Code;
    D->cdio_ = cdio_open(Path.c_str(), DRIVER_BINCUE);
    if (D->cdio_ == nullptr) return CDDA_ERR_BAD_IMAGE;
  } else {
    D->cdio_ = OpenDrive(Path);
    if (D->cdio_ == nullptr) return CDDA_ERR_CANNOT_OPEN;
  }
  const track_t First = cdio_get_first_track_num(D->cdio_);
  const track_t Count = cdio_get_num_tracks(D->cdio_);
  // The same fault counts as a damaged image on an image, and as a drive not ready on a real
  // drive.
  const int32_t Damaged = Image ? CDDA_ERR_BAD_IMAGE : CDDA_ERR_NOT_READY;
  if (First == CDIO_INVALID_TRACK || Count == CDIO_INVALID_TRACK || Count == 0 ||
      Count > CDDA_MAX_TRACKS || First < 1 || First + Count - 1 > CDDA_MAX_TRACKS) {
    return Damaged;
  }
  D->firstTrack_ = First;
  for (int I = 0; I < Count; ++I) {
    const track_t Number = static_cast<track_t>(First + I);
    Track T{};
    T.Start = cdio_get_track_lsn(D->cdio_, Number);
    if (T.Start == CDIO_INVALID_LSN || T.Start < 0) return Damaged;
    // Strictly rising starts give every track a positive length and let TrackAt scan from the
    // back.
    if (!D->tracks_.empty() && T.Start <= D->tracks_.back().Start) return Damaged;
    T.Audio = cdio_get_track_format(D->cdio_, Number) == TRACK_FORMAT_AUDIO;
    T.CopyPermitted = cdio_get_track_copy_permit(D->cdio_, Number) == CDIO_TRACK_FLAG_TRUE;
    T.PreEmphasis = cdio_get_track_preemphasis(D->cdio_, Number) == CDIO_TRACK_FLAG_TRUE;
    char* Isrc = cdio_get_track_isrc(D->cdio_, Number);
    // An ISRC that fails the check leaves the track with none.
    if (ValidIsrc(Isrc)) T.Isrc = Isrc;
    cdio_free(Isrc);
    D->tracks_.push_back(T);
  }
  D->leadOut_ = cdio_get_track_lsn(D->cdio_, CDIO_CDROM_LEADOUT_TRACK);
  // The lead-out must come after the last start, so the last track is not empty.
  if (D->leadOut_ == CDIO_INVALID_LSN || D->leadOut_ <= D->tracks_.back().Start) return Damaged;
  if (Image) {
    // A BIN that ends inside a sector was cut short: its last track is not what the sheet meant.
    const char* Source = cdio_get_arg(D->cdio_, "source");
    struct stat Data {};
    if (Source == nullptr || stat(Source, &Data) != 0 || Data.st_size % CDDA_FRAME_BYTES != 0) {
      return Damaged;
    }
    // The sheet may promise more than its BIN holds: every audio sector must be readable.
    std::vector<uint8_t> Probe(CDDA_FRAME_BYTES);
    for (const Track& T : D->tracks_) {
      if (!T.Audio) continue;
      // The index comes from the element's place in tracks_; the probe reads the last sector of
      // each audio track.
      const int Index = static_cast<int>(&T - D->tracks_.data());
      if (cdio_read_audio_sectors(D->cdio_, Probe.data(), D->TrackEnd(Index) - 1, 1) !=
          DRIVER_OP_SUCCESS) {
        return Damaged;
      }
    }
  }
  Result = std::move(D);
  return CDDA_ERR_NONE;
}

int32_t Disc::TrackEnd(int Index) const {
  // The next track's start, or the lead-out for the last one; Index is not checked.
  return Index + 1 < TrackCount() ? tracks_[Index + 1].Start : leadOut_;
}

int Disc::TrackAt(int32_t Frame) const {
  // The scan from the back picks the last track starting at or before Frame; a frame before the
  // first track's start gives -1.
  if (Frame < 0 || Frame >= leadOut_) return -1;
  for (int I = TrackCount() - 1; I >= 0; --I) {
    if (Frame >= tracks_[I].Start) return I;
  }
  return -1;
}

void Disc::ReadToc(CDDA_TOC& Toc) const {
  std::memset(&Toc, 0, sizeof Toc);
  Toc.Count = TrackCount();
  for (int I = 0; I < TrackCount(); ++I) {
    CDDA_TOC_ENTRY& E = Toc.Entries[I];
    E.Track = firstTrack_ + I;
    // Start gets the lead-in added before packing, so it is absolute; Length does not.
    E.Start = PackMsf(tracks_[I].Start + CDDA_LEAD_IN_FRAMES);
    E.Length = PackMsf(TrackEnd(I) - tracks_[I].Start);
    E.Kind = tracks_[I].Audio ? CDDA_TRACK_AUDIO : CDDA_TRACK_DATA;
    // The disc's copy-permit flag is reported inverted.
    E.CopyProtected = tracks_[I].CopyPermitted ? 0 : 1;
    E.PreEmphasis = tracks_[I].PreEmphasis ? 1 : 0;
  }
}

std::vector<std::unique_ptr<CDDA_CDTEXT_BLOCK>> Disc::ReadCdText() const {
  std::vector<std::unique_ptr<CDDA_CDTEXT_BLOCK>> Blocks;
  cdtext_t* Text = cdio_get_cdtext(cdio_);
  if (Text == nullptr) return Blocks;
  static const cdtext_field_t kFields[9] = {
      CDTEXT_FIELD_TITLE,    CDTEXT_FIELD_SONGWRITER, CDTEXT_FIELD_PERFORMER,
      CDTEXT_FIELD_COMPOSER, CDTEXT_FIELD_ARRANGER,   CDTEXT_FIELD_MESSAGE,
      CDTEXT_FIELD_GENRE,    CDTEXT_FIELD_DISCID,     CDTEXT_FIELD_UPC_EAN};
  cdtext_lang_t* Languages = cdtext_list_languages_v2(Text);
  // With a language list, each usable language gives one block; without one, only the handle's
  // current language is read.
  for (int L = 0; L < CDDA_CDTEXT_BLOCKS; ++L) {
    if (Languages != nullptr) {
      if (Languages[L] == CDTEXT_LANGUAGE_INVALID || Languages[L] == CDTEXT_LANGUAGE_BLOCK_UNUSED) {
        continue;
      }
      if (!cdtext_set_language_index(Text, L)) continue;
    } else if (L > 0) {
      break;
    }
    auto Block = std::make_unique<CDDA_CDTEXT_BLOCK>();
    std::memset(Block.get(), 0, sizeof(CDDA_CDTEXT_BLOCK));
    Block->Language = static_cast<int32_t>(cdtext_get_language(Text));
    bool Any = false;
    // Record 0 is the whole disc with track 0; records 1..N are the tracks, so Records needs room
    // for TrackCount() + 1 entries.
    for (int R = 0; R <= TrackCount(); ++R) {
      CDDA_CDTEXT_RECORD& Record = Block->Records[R];
      const track_t Track = R == 0 ? 0 : static_cast<track_t>(firstTrack_ + R - 1);
      Record.Track = Track;
      for (int F = 0; F < 9; ++F) {
        cdtext_field_t Field = kFields[F];
        // At the code field, a track record asks for the ISRC in place of the table's entry.
        if (F == CDDA_CDTEXT_CODE && R > 0) Field = CDTEXT_FIELD_ISRC;
        const char* Value = cdtext_get_const(Text, Field, Track);
        if (Value != nullptr && *Value != '\0') Any = true;
        CopyField(Record.Fields[F], CDDA_CDTEXT_FIELD_SIZE, Value);
      }
      // The sheet's ISRC reaches the drive through the subchannel, not through CD-Text: show it
      // in the track's code field where CD-Text left it empty.
      if (R > 0 && Record.Fields[CDDA_CDTEXT_CODE][0] == '\0') {
        CopyField(Record.Fields[CDDA_CDTEXT_CODE], CDDA_CDTEXT_FIELD_SIZE,
                  tracks_[R - 1].Isrc.c_str());
      }
    }
    // A block is kept only when CD-Text gave some non-empty field; an ISRC filled in from the
    // sheet does not count toward that.
    if (Any) Blocks.push_back(std::move(Block));
    if (Languages == nullptr) break;
  }
  return Blocks;
}

int32_t Disc::ReadIsrc(int32_t Track, CDDA_ISRC& Isrc) const {
  std::memset(&Isrc, 0, sizeof Isrc);
  // Track is a disc track number, so an Index out of range is a bad parameter.
  const int Index = Track - firstTrack_;
  if (Index < 0 || Index >= TrackCount()) return CDDA_ERR_BAD_PARAMETER;
  if (tracks_[Index].Isrc.empty()) return CDDA_ERR_NO_ISRC;
  CopyField(Isrc.Isrc, sizeof Isrc.Isrc, tracks_[Index].Isrc.c_str());
  return CDDA_ERR_NONE;
}

int32_t Disc::ReadUpc(CDDA_UPC& Upc) const {
  std::memset(&Upc, 0, sizeof Upc);
  char* Mcn = cdio_get_mcn(cdio_);
  const bool Valid = Mcn != nullptr && strnlen(Mcn, 14) == 13 &&
                     std::all_of(Mcn, Mcn + 13, [](char C) { return C >= '0' && C <= '9'; });
  if (Valid) CopyField(Upc.Upc, sizeof Upc.Upc, Mcn);
  cdio_free(Mcn);
  // A missing or malformed UPC is reported with the same code as a missing ISRC.
  return Valid ? CDDA_ERR_NONE : CDDA_ERR_NO_ISRC;
}

int32_t Disc::CheckAudioRange(int32_t Start, int32_t Count) const {
  // Count > leadOut_ - Start avoids overflowing Start + Count; a zero count is fine anywhere up to
  // the lead-out.
  if (Start < 0 || Count < 0 || Start > leadOut_ || Count > leadOut_ - Start) {
    return CDDA_ERR_BAD_PARAMETER;
  }
  if (Count == 0) return CDDA_ERR_NONE;
  // Each track overlapping [Start, Start + Count) is checked: with audio at 0 and data at 1000,
  // Start 900 Count 200 reaches the data track and gives CDDA_ERR_NOT_AUDIO.
  for (int I = TrackAt(Start); I >= 0 && I < TrackCount() && tracks_[I].Start < Start + Count;
       ++I) {
    if (!tracks_[I].Audio) return CDDA_ERR_NOT_AUDIO;
  }
  return CDDA_ERR_NONE;
}

int32_t Disc::ReadSectors(uint8_t* Buffer, int32_t Start, int32_t Count,
                          std::atomic<bool>& Abort) const {
  // Buffer must hold Count * CDDA_FRAME_BYTES bytes. With a test delay set on an image, frames are
  // read one at a time so each one waits.
  const int32_t Delay = image_ ? TestReadDelay() : 0;
  const int32_t Step = Delay > 0 ? 1 : kTransferFrames;
  for (int32_t Done = 0; Done < Count;) {
    // exchange clears the flag, so one abort request ends one read.
    if (Abort.exchange(false)) return CDDA_ERR_ABORTED;
    const int32_t N = std::min(Step, Count - Done);
    // The injected failure is tested before the real read, so the frame is never read.
    if (TestFailsRead(Start + Done, N)) return CDDA_ERR_READ;
    if (Delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(Delay));
    uint8_t* Target = Buffer + static_cast<size_t>(Done) * CDDA_FRAME_BYTES;
    driver_return_code_t Code = DRIVER_OP_ERROR;
    // A drive may stumble on a scratch once; a second try is cheap.
    for (int Try = 0; Try < 2 && Code != DRIVER_OP_SUCCESS; ++Try) {
      Code = cdio_read_audio_sectors(cdio_, Target, Start + Done, static_cast<uint32_t>(N));
    }
    if (Code != DRIVER_OP_SUCCESS) return CDDA_ERR_READ;
    Done += N;
  }
  return CDDA_ERR_NONE;
}

}  // namespace cdda
