#include "media/wave_io.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "engine/wave_format.h"
#include "platform/gdi/dib_format.h"
#include "platform/win/byte_order.h"

const TRiffInfoId RiffInfoIds[RIFF_INFOCOUNT] = {
    {"IARL", "Archival Location", "Where the subject of the file is archived."},
    {"IART", "Artist", "The artist of the original subject of the file."},
    {"ICMS", "Commissioned", "Who commissioned the subject of the file."},
    {"ICMT", "Comments", "General comments about the file or its subject."},
    {"ICOP", "Copyright", "The copyright information for the file."},
    {"ICRD", "Creation date", "The date the subject of the file was created, as year-month-day."},
    {"ICRP", "Cropped", "Whether and how an image in the file has been cropped."},
    {"IDIM", "Dimensions", "The size of the original subject of the file."},
    {"IDPI", "Dots Per Inch", "The dots per inch with which the file was digitised."},
    {"IENG", "Engineer", "The engineer who worked on the file."},
    {"IGNR", "Genre", "The genre of the subject."},
    {"IKEY", "Keywords", "Keywords that refer to the file or its subject."},
    {"ILGT", "Lightness", "The lightness settings of the digitising device."},
    {"IMED", "Medium", "The medium on which the subject was first recorded."},
    {"INAM", "Name", "The title of the subject of the file."},
    {"IPLT", "Palette Setting", "The number of colours asked for when digitising."},
    {"IPRD", "Product", "The product the file was originally intended for."},
    {"ISBJ", "Subject", "What the contents of the file describe."},
    {"ISFT", "Software", "The software package used to create the file."},
    {"ISHP", "Sharpness", "The sharpness settings of the digitising device."},
    {"ISRC", "Source", "The person or organisation who supplied the subject."},
    {"ISRF", "Source Form", "The original form of the material that was digitised."},
    {"ITCH", "Technician", "The technician who digitised the subject."},
};

namespace {

constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr FOURCC kFact = mmioFOURCC('f', 'a', 'c', 't');
constexpr WORD kMsAdpcmTag = 0x0002;
constexpr WORD kImaAdpcmTag = 0x0011;
// The largest format record a fmt chunk can describe: 18 bytes and a 16-bit cbSize.
constexpr std::int64_t kMaxFormatBytes = 18 + 0xFFFF;

bool WriteLE32(HMMIO h, DWORD v) {
  std::uint8_t b[4];
  PutLE32(b, v);
  return mmioWrite(h, b, 4) == 4;
}

bool IsPcm(const WAVEFORMATEX* f) { return f->wFormatTag == WAVE_FORMAT_PCM; }

// The sub-format GUID of an extensible format names a tag T as
// {0000TTTT-0000-0010-8000-00AA00389B71}: the tag in its first two bytes as they lie in the
// file, then these fourteen.
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Where the sub-format lies in the extra bytes: after valid bits (2) and channel mask (4).
constexpr std::size_t kSubFormatOffset = sizeof(WAVEFORMATEX) + 6;

std::int64_t Padded(std::int64_t n) { return n + (n & 1); }

// The text of a node read from the chunk bytes, bounded by its sub-chunk.
std::string_view FileText(const TRiffInfoList* list, const TRiffInfoNode* node) {
  if (node->TextOffset <= 0 || node->TextOffset >= static_cast<std::int32_t>(list->ChunkBytes.size())) return {};
  const auto* p = reinterpret_cast<const char*>(list->ChunkBytes.data()) + node->TextOffset;
  const std::int64_t room =
      std::min<std::int64_t>(node->TextSize, static_cast<std::int64_t>(list->ChunkBytes.size()) - node->TextOffset);
  return std::string_view(p, ::strnlen(p, static_cast<size_t>(std::max<std::int64_t>(room, 0))));
}

std::string_view CurrentText(const TRiffInfoList* list, const TRiffInfoNode* node) {
  if (node->HasReplacement) return node->Replacement;
  return FileText(list, node);
}

// What a DISP node writes after its clipboard format (Bytes 0: the node is skipped).
// Texts end at their first zero and always get one; bitmaps are cut to their packed size.
struct DispPayload {
  const std::uint8_t* Data = nullptr;
  std::int64_t Bytes = 0;
  bool AddZero = false;
};

DispPayload DispBytes(const TRiffDispNode& node) {
  if (node.ClipboardFormat != CF_TEXT && node.ClipboardFormat != CF_DIB) return {};
  const std::vector<std::uint8_t>* src = nullptr;
  if (!node.Replacement.empty()) {
    src = &node.Replacement;
  } else if (node.Flags != 1 && !node.Data.empty()) {
    src = &node.Data;
  }
  if (src == nullptr || (*src)[0] == 0) return {};
  if (node.ClipboardFormat == CF_TEXT) {
    const auto end = std::find(src->begin(), src->end(), std::uint8_t{0});
    return {src->data(), end - src->begin(), true};
  }
  std::int64_t n = static_cast<std::int64_t>(src->size());
  if (n >= static_cast<std::int64_t>(sizeof(BITMAPINFOHEADER))) {
    BITMAPINFOHEADER header;
    std::memcpy(&header, src->data(), sizeof(header));
    if (header.biSize >= sizeof(BITMAPINFOHEADER)) n = std::min(n, GetPackedDibSize(header));
  }
  return {src->data(), n, false};
}

// Bytes the chunks after the data take when the file is completed.
std::int64_t TrailerBytes(const TWaveIOInfo* info) {
  std::int64_t n = IsPcm(info->Format()) ? 0 : 12;
  if (info->DispList != nullptr) {
    for (const TRiffDispNode& node : info->DispList->Nodes) {
      const DispPayload payload = DispBytes(node);
      if (payload.Bytes > 0) n += 12 + Padded(payload.Bytes + (payload.AddZero ? 1 : 0));
    }
  }
  if (info->InfoList != nullptr) {
    std::int64_t texts = 0;
    for (const TRiffInfoNode& node : info->InfoList->Nodes) {
      const std::int64_t len = static_cast<std::int64_t>(CurrentText(info->InfoList, &node).size());
      if (len > 0) texts += 8 + Padded(len + 1);
    }
    if (texts > 0) n += 12 + texts;
  }
  return n;
}

// Whether the 8 bytes at the position look like a chunk header that fits before End: an id
// of printable characters. Sample data (silence above all) rarely does.
bool ChunkHeaderFollows(HMMIO h, std::int64_t end) {
  const std::int64_t at = mmioSeek(h, 0, MMIO_SEEK_CUR);
  std::uint8_t head[8];
  const bool read = mmioRead(h, head, 8) == 8;
  mmioSeek(h, at, MMIO_SEEK_SET);
  if (!read) return false;
  for (int i = 0; i < 4; ++i) {
    if (head[i] < 0x20 || head[i] > 0x7E) return false;
  }
  return at + 8 + static_cast<std::int64_t>(GetLE32(head + 4)) <= end;
}

void CloseHandle(TWaveIOInfo* info) {
  if (info->Handle != nullptr) mmioClose(info->Handle);
  info->Handle = nullptr;
}

void FreeRecord(TWaveIOInfo*& info) {
  if (info == nullptr) return;
  CloseHandle(info);
  FreeInfoList(info->InfoList);
  FreeDispList(info->DispList, true);
  delete info;
  info = nullptr;
}

// The extra bytes without which a tag's format can't say how its samples lie: the
// extensible sub-format, IMA ADPCM's samples per block, Microsoft ADPCM's samples per block
// and its seven coefficient pairs.
std::int64_t RequiredExtraBytes(WORD tag) {
  switch (tag) {
    case WAVE_FORMAT_EXTENSIBLE: return EXTENSIBLE_EXTRA_BYTES;
    case kImaAdpcmTag: return 2;
    case kMsAdpcmTag: return 4 + 7 * 4;
    default: return 0;
  }
}

// Checks and repairs a format read from a file. Returns the block alignment the data size
// is rounded with (the stored one, or for PCM stored as 0 the repaired one), or 0 when the
// format cannot describe audio: also one whose chunk is too short for its tag.
std::int64_t CheckFormat(WAVEFORMATEX* f) {
  if (f->nChannels == 0 || f->nSamplesPerSec == 0) return 0;
  if (f->cbSize < RequiredExtraBytes(f->wFormatTag)) return 0;
  std::int64_t rounding = f->nBlockAlign;
  if (IsPcm(f)) {
    const std::int64_t align = static_cast<std::int64_t>(f->wBitsPerSample) * f->nChannels / 8;
    if (align == 0 || align > 0xFFFF) return 0;
    if (rounding == 0) rounding = align;
    f->nBlockAlign = static_cast<WORD>(align);
    const std::int64_t rate = align * f->nSamplesPerSec;
    if (rate > 0xFFFFFFFFLL) return 0;
    f->nAvgBytesPerSec = static_cast<DWORD>(rate);
    f->cbSize = 0;
  } else if (f->nAvgBytesPerSec == 0) {
    return 0;
  }
  return rounding;
}

// Frees a record that is not handed out.
struct RecordFree {
  void operator()(TWaveIOInfo* info) const { FreeRecord(info); }
};
using RecordPtr = std::unique_ptr<TWaveIOInfo, RecordFree>;

// The walk over the chunks of a wave file's RIFF chunk: it reads the format, the INFO and
// DISP lists into the record and finds where the data lies and whether it can grow in
// place (see TWaveIOInfo::DataCanGrow).
class LayoutWalk {
 public:
  // Texts false: the INFO and DISP chunks are passed over like any other (nothing allocated).
  LayoutWalk(TWaveIOInfo& info, std::int64_t fileSize, std::int64_t riffEnd, bool texts)
      : info_(info), h_(info.Handle), fileSize_(fileSize), riffEnd_(riffEnd), texts_(texts), endOfData_(fileSize) {}

  // Walks the chunks: WIOERR_NOERROR, or the error that ends the reading.
  int Run();
  // Checks the format and sets the data's size, its samples and whether it can grow.
  int Finish();

 private:
  // One chunk; Stop ends the walk there.
  int Chunk(MMCKINFO& ck, bool& stop);
  int ReadFormat(const MMCKINFO& ck);
  // False when the walk ends at this data chunk.
  bool ReadData(const MMCKINFO& ck);

  TWaveIOInfo& info_;
  HMMIO h_;
  const std::int64_t fileSize_;
  const std::int64_t riffEnd_;
  const bool texts_;
  std::int64_t endOfData_;
  bool haveFormat_ = false;
  bool haveData_ = false;
  std::int64_t dataSizeField_ = 0;
  // The data runs to the end of the RIFF chunk (a capture cut short).
  bool dataToTheEnd_ = false;
  // The chunk before was the data: this one's start is the data's end.
  bool afterData_ = false;
  std::int64_t factValue_ = -1;
  // What decides whether the data can grow in place.
  int dataChunks_ = 0;
  bool formatBeforeData_ = false;
  bool onlyRewrittenAfterData_ = true;
  bool walkedToTheEnd_ = false;
};

int LayoutWalk::Run() {
  for (;;) {
    MMCKINFO ck;
    if (mmioDescend(h_, &ck, &info_.RiffChunk, 0) != 0) {
      walkedToTheEnd_ = true;
      return WIOERR_NOERROR;
    }
    bool stop = false;
    if (const int error = Chunk(ck, stop)) return error;
    if (stop) return WIOERR_NOERROR;
    if (mmioAscend(h_, &ck) != 0) return haveData_ ? WIOERR_NOERROR : WIOERR_FILEERROR;
  }
}

int LayoutWalk::Chunk(MMCKINFO& ck, bool& stop) {
  const std::int64_t ckEnd = ck.dwDataOffset + static_cast<std::int64_t>(ck.cksize);
  if (ckEnd > riffEnd_) {
    if (haveFormat_ && haveData_) {
      // Bytes past the RIFF chunk (left by a shorter rewrite) are no part of the file.
      walkedToTheEnd_ = ck.dwDataOffset - 8 >= riffEnd_;
      stop = true;
      return WIOERR_NOERROR;
    }
    if (ckEnd > fileSize_) ck.cksize = static_cast<DWORD>(std::max<std::int64_t>(fileSize_ - ck.dwDataOffset, 0));
  }
  if (afterData_) {
    endOfData_ = ck.dwDataOffset - 8;
    afterData_ = false;
  }
  const std::int64_t bodyLeft = static_cast<std::int64_t>(ck.cksize) - (ck.ckid == FOURCC_LIST ? 4 : 0);
  // Completing the file writes fact, LIST INFO and the DISP texts and bitmaps again after
  // the data; anything else there would be overwritten by data that grows.
  bool rewritten = ck.ckid == kFact;
  int error = WIOERR_NOERROR;
  if (!texts_ && (ck.ckid == FOURCC_LIST || ck.ckid == FOURCC_DISP)) {
    // Passed over.
  } else if (ck.ckid == FOURCC_LIST && ck.fccType == FOURCC_INFO && bodyLeft <= RIFF_MAXLISTCHUNK) {
    error = ReadInfoChunk(h_, ck, info_.InfoList);
    rewritten = true;
  } else if (ck.ckid == FOURCC_DISP && bodyLeft <= RIFF_MAXLISTCHUNK) {
    // Without a list to read into the reading fails (as the INFO chunk's does), and so does the walk.
    const std::size_t before = info_.DispList != nullptr ? info_.DispList->Nodes.size() : 0;
    error = ReadDispChunk(h_, ck, info_.DispList);
    rewritten = error == WIOERR_NOERROR && info_.DispList->Nodes.size() > before &&
                (info_.DispList->Nodes.back().ClipboardFormat == CF_TEXT ||
                 info_.DispList->Nodes.back().ClipboardFormat == CF_DIB);
  } else if (ck.ckid == kFmt) {
    if (haveFormat_) {
      stop = true;
      return WIOERR_NOERROR;
    }
    error = ReadFormat(ck);
  } else if (ck.ckid == kData) {
    stop = !ReadData(ck);
    if (stop) return WIOERR_NOERROR;
  } else if (ck.ckid == kFact) {
    // A file whose fact came before its data gets another after it when completed.
    if (factValue_ >= 0 && !haveData_) {
      stop = true;
      return WIOERR_NOERROR;
    }
    std::uint8_t b[4];
    if (ck.cksize >= 4 && mmioRead(h_, b, 4) == 4) factValue_ = GetLE32(b);
  }
  if (error != WIOERR_NOERROR) return error;
  if (haveData_ && ck.ckid != kData && !rewritten) onlyRewrittenAfterData_ = false;
  return WIOERR_NOERROR;
}

int LayoutWalk::ReadFormat(const MMCKINFO& ck) {
  const std::int64_t body = std::min<std::int64_t>(ck.cksize, kMaxFormatBytes);
  try {
    info_.FormatBytes.assign(static_cast<size_t>(std::max<std::int64_t>(body, 18)), 0);
  } catch (const std::bad_alloc&) {
    return WIOERR_NOMEM;
  }
  if (mmioRead(h_, info_.FormatBytes.data(), body) != body) return WIOERR_FILEERROR;
  // cbSize may claim more extra bytes than the chunk holds: only those read count.
  WAVEFORMATEX* f = info_.Format();
  if (body < 18) f->cbSize = 0;
  f->cbSize = static_cast<WORD>(std::min<std::int64_t>(f->cbSize, std::max<std::int64_t>(body - 18, 0)));
  haveFormat_ = true;
  return WIOERR_NOERROR;
}

bool LayoutWalk::ReadData(const MMCKINFO& ck) {
  ++dataChunks_;
  if (haveData_ && info_.DataSize > 0) return false;
  haveData_ = true;
  formatBeforeData_ = haveFormat_;
  // An empty data chunk gives way to a later one, whose end is then looked for afresh.
  endOfData_ = fileSize_;
  info_.DataOffset = ck.dwDataOffset;
  dataSizeField_ = ck.cksize;
  info_.DataSize = dataSizeField_;
  const std::int64_t claimedEnd = ck.dwDataOffset + dataSizeField_;
  if ((dataSizeField_ == 0 && !ChunkHeaderFollows(h_, riffEnd_)) || claimedEnd > riffEnd_) {
    // A capture cut short: the samples run to the end of the file (or of the RIFF chunk),
    // and what follows them cannot be taken for chunk headers.
    endOfData_ = riffEnd_;
    dataToTheEnd_ = true;
    walkedToTheEnd_ = true;
    return false;
  }
  afterData_ = true;
  return true;
}

int LayoutWalk::Finish() {
  info_.DataCanGrow = haveData_ && dataChunks_ == 1 && formatBeforeData_ && onlyRewrittenAfterData_ && walkedToTheEnd_;
  if (!haveFormat_) return WIOERR_FORMAT;
  WAVEFORMATEX* f = info_.Format();
  const std::int64_t rounding = CheckFormat(f);
  if (rounding == 0) return WIOERR_FILEERROR;
  // A PCM format stored with another block alignment than its own is read in blocks of the
  // stored one: data written after it in blocks of its own would not all read back.
  if (rounding != f->nBlockAlign) info_.DataCanGrow = false;
  info_.DataSize = 0;
  if (haveData_) {
    const std::int64_t span = std::max<std::int64_t>(endOfData_ - info_.DataOffset, 0);
    // The size field is believed when it fits: the pad byte after odd data is no sample.
    const std::int64_t size = !dataToTheEnd_ && dataSizeField_ > 0 && dataSizeField_ <= span ? dataSizeField_ : span;
    info_.DataSize = size / rounding * rounding;
  }
  info_.SampleCount = WaveBytesToSamples64(f, info_.DataSize);
  info_.FileSize = fileSize_;
  info_.StartSample = 0;
  info_.EndSample = info_.SampleCount;
  info_.BytesRemaining = 0;
  info_.Position = 0;
  return WIOERR_NOERROR;
}

// Walks the RIFF chunk info's handle has descended into, into info (with the texts: into
// its lists, which it makes).
int WalkLayout(TWaveIOInfo& info, bool texts) {
  const std::int64_t fileSize = mmioSeek(info.Handle, 0, MMIO_SEEK_END);
  const MMCKINFO& riff = info.RiffChunk;
  if (fileSize < 0 || mmioSeek(info.Handle, riff.dwDataOffset + 4, MMIO_SEEK_SET) != riff.dwDataOffset + 4)
    return WIOERR_FILEERROR;
  // A RIFF size too small to hold its own form type was never written (a capture cut
  // short): the file's end stands in for it.
  std::int64_t riffEnd = riff.dwDataOffset + static_cast<std::int64_t>(riff.cksize);
  if (riffEnd > fileSize || riff.cksize < 4) riffEnd = fileSize;
  if (texts && (CreateInfoList(info.InfoList) != 0 || CreateDispList(info.DispList) != 0)) return WIOERR_NOMEM;
  LayoutWalk walk(info, fileSize, riffEnd, texts);
  if (const int error = walk.Run()) return error;
  return walk.Finish();
}

// The layout of a file named or in memory.
int ReadLayout(TWaveIOInfo*& out, DWORD mode, const char* name, const MMIOINFO* memory) {
  out = nullptr;
  RecordPtr info(new (std::nothrow) TWaveIOInfo);
  if (info == nullptr) return WIOERR_NOMEM;
  info->OpenMode = mode;
  info->Access = mode == RIFF_FILE ? MMIO_READWRITE : MMIO_READ;
  if (OpenRiffFile(info->Handle, info->RiffChunk, mode, FOURCC_WAVE, name, memory, info->Access) != 0)
    return WIOERR_FILEERROR;
  try {
    if (mode == RIFF_FILE) {
      info->FileName = name;
    } else {
      info->MemoryInfo = *memory;
      info->MemoryInfo.hmmio = nullptr;
    }
  } catch (const std::bad_alloc&) {
    return WIOERR_NOMEM;
  }
  if (const int error = WalkLayout(*info, true)) return error;
  CloseHandle(info.get());
  out = info.release();
  return WIOERR_NOERROR;
}

// After a completion that failed (a full disk, a file-size limit): the RIFF and data size
// fields are set to the whole blocks that reached the file, which ends with them. The
// fields exist already, so this needs no new space; what came after the data is left out.
void SetSizesInPlace(TWaveIOInfo* info, std::int64_t landed) {
  if (info->OpenMode != RIFF_FILE) return;
  const WAVEFORMATEX* f = info->Format();
  const std::int64_t align = std::max<std::int64_t>(f->nBlockAlign, 1);
  const std::int64_t bytes = std::clamp<std::int64_t>(landed - info->DataOffset, 0, info->DataSize) / align * align;
  const std::int64_t riffSize = info->DataOffset + bytes - info->RiffChunk.dwDataOffset;
  HMMIO h = mmioOpen(info->FileName.c_str(), nullptr, MMIO_READWRITE);
  if (h == nullptr) return;
  const std::int64_t dataField = info->DataOffset - 4, riffField = info->RiffChunk.dwDataOffset - 4;
  bool set = riffSize <= MMIO_MAXCHUNKSIZE && mmioSeek(h, dataField, MMIO_SEEK_SET) == dataField &&
             WriteLE32(h, static_cast<DWORD>(bytes)) && mmioSeek(h, riffField, MMIO_SEEK_SET) == riffField &&
             WriteLE32(h, static_cast<DWORD>(riffSize));
  if (mmioClose(h) != 0) set = false;
  if (!set) return;
  info->DataSize = bytes;
  info->SampleCount = WaveBytesToSamples64(f, bytes);
  info->EndSample = info->SampleCount;
}

}  // namespace

WORD SampleFormatTag(const WAVEFORMATEX* Format) {
  if (Format->wFormatTag != WAVE_FORMAT_EXTENSIBLE || Format->cbSize < EXTENSIBLE_EXTRA_BYTES)
    return Format->wFormatTag;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Format) + kSubFormatOffset;
  if (std::memcmp(bytes + 2, kSubFormatTail, sizeof kSubFormatTail) != 0) return WAVE_FORMAT_EXTENSIBLE;
  return static_cast<WORD>(bytes[0] | (bytes[1] << 8));
}

bool IsPcmWaveFormat(const WAVEFORMATEX* Format) {
  return Format != nullptr && SampleFormatTag(Format) == WAVE_FORMAT_PCM;
}

std::vector<std::uint8_t> PlainPcmFormat(const WAVEFORMATEX* Format) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Format);
  const bool extensiblePcm = Format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && IsPcmWaveFormat(Format);
  std::vector<std::uint8_t> copy(bytes, bytes + (extensiblePcm ? sizeof(WAVEFORMATEX) : WaveFormatSize(Format)));
  if (extensiblePcm) {
    auto* plain = reinterpret_cast<WAVEFORMATEX*>(copy.data());
    plain->wFormatTag = WAVE_FORMAT_PCM;
    plain->cbSize = 0;
  }
  return copy;
}

// --- INFO list ---------------------------------------------------------------------------

int CreateInfoList(TRiffInfoList*& List) {
  List = nullptr;
  try {
    auto* list = new TRiffInfoList;
    list->Nodes.resize(RIFF_INFOCOUNT);
    for (int i = 0; i < RIFF_INFOCOUNT; ++i) list->Nodes[i].Index = static_cast<WORD>(i);
    List = list;
  } catch (const std::bad_alloc&) {
    return RIFFERR_NOMEM;
  }
  return WIOERR_NOERROR;
}

int ReadInfoChunk(HMMIO Handle, const MMCKINFO& Chunk, TRiffInfoList* List) {
  if (Handle == nullptr || List == nullptr) return RIFFERR_BADPARAM;
  if (Chunk.cksize < 5) return WIOERR_NOERROR;
  const std::int64_t body = static_cast<std::int64_t>(Chunk.cksize) - 4;
  try {
    std::vector<std::uint8_t> bytes(static_cast<size_t>(body));
    if (mmioRead(Handle, bytes.data(), body) != body) return RIFFERR_FILEERROR;
    List->ChunkBytes.swap(bytes);
  } catch (const std::bad_alloc&) {
    return RIFFERR_NOMEM;
  }
  // Texts of an earlier chunk pointed into the bytes just replaced.
  for (TRiffInfoNode& node : List->Nodes) {
    node.TextOffset = 0;
    node.TextSize = 0;
  }
  return ParseInfoChunk(List);
}

int ParseInfoChunk(TRiffInfoList* List) {
  if (List == nullptr) return RIFFERR_BADPARAM;
  const std::int64_t length = static_cast<std::int64_t>(List->ChunkBytes.size());
  std::int64_t offset = 0;
  while (offset + 8 <= length) {
    const std::uint8_t* p = List->ChunkBytes.data() + offset;
    const FOURCC id = GetLE32(p);
    const std::int64_t size = GetLE32(p + 4);
    TRiffInfoNode* node = FindInfoNode(List, id);
    if (node != nullptr && offset + 8 < length) {
      SetInfoText(List, node, 0, nullptr, static_cast<std::int32_t>(offset + 8));
      node->TextSize = static_cast<std::int32_t>(std::min(size, length - offset - 8));
    }
    offset += 8 + Padded(size);
  }
  return WIOERR_NOERROR;
}

TRiffInfoNode* FindInfoNode(TRiffInfoList* List, FOURCC Id) {
  if (List == nullptr) return nullptr;
  for (TRiffInfoNode& node : List->Nodes) {
    if (node.Index < RIFF_INFOCOUNT && mmioStringToFOURCC(RiffInfoIds[node.Index].Id, 0) == Id) return &node;
  }
  return nullptr;
}

int SetInfoText(TRiffInfoList* List, TRiffInfoNode* Node, WORD Flags, const char* Text, std::int32_t Offset) {
  if (List == nullptr || Node == nullptr) return RIFFERR_BADPARAM;
  if ((Flags & 3) == 0) Node->TextOffset = Offset;
  try {
    if (!Node->HasReplacement) {
      if (Text == nullptr) return WIOERR_NOERROR;
      if (FileText(List, Node) == Text) return WIOERR_NOERROR;
      Node->Replacement = Text;
      Node->HasReplacement = true;
      Node->Flags = Flags;
    } else if (Text != nullptr) {
      if (Node->Replacement == Text) return WIOERR_NOERROR;
      if (*Text == '\0') {
        Node->Replacement.clear();
        Node->HasReplacement = false;
        Node->Flags = 2;
      } else {
        Node->Replacement = Text;
        Node->Flags = Flags;
      }
    } else if ((Flags & 2) != 0) {
      Node->Replacement.clear();
      Node->HasReplacement = false;
      Node->Flags = Flags;
    }
  } catch (const std::bad_alloc&) {
    return RIFFERR_NOMEM;
  }
  return WIOERR_NOERROR;
}

std::string GetInfoText(const TRiffInfoList* List, const TRiffInfoNode* Node) {
  if (List == nullptr || Node == nullptr) return {};
  return std::string(CurrentText(List, Node));
}

int WriteInfoChunk(HMMIO Handle, TRiffInfoList* List) {
  if (Handle == nullptr || List == nullptr) return RIFFERR_BADPARAM;
  MMCKINFO list;
  bool created = false;
  for (const TRiffInfoNode& node : List->Nodes) {
    const std::string_view text = CurrentText(List, &node);
    if (text.empty() || node.Index >= RIFF_INFOCOUNT) continue;
    if (!created) {
      list.fccType = FOURCC_INFO;
      if (mmioCreateChunk(Handle, &list, MMIO_CREATELIST) != 0) return RIFFERR_FILEERROR;
      created = true;
    }
    MMCKINFO sub;
    sub.ckid = mmioStringToFOURCC(RiffInfoIds[node.Index].Id, 0);
    sub.cksize = static_cast<DWORD>(text.size() + 1);
    const std::int64_t n = static_cast<std::int64_t>(text.size()) + 1;
    if (mmioCreateChunk(Handle, &sub, 0) != 0 || mmioWrite(Handle, text.data(), n - 1) != n - 1 ||
        mmioWrite(Handle, "", 1) != 1 ||
        mmioAscend(Handle, &sub) != 0) {
      return RIFFERR_FILEERROR;
    }
  }
  if (created && mmioAscend(Handle, &list) != 0) return RIFFERR_FILEERROR;
  return WIOERR_NOERROR;
}

int FreeInfoList(TRiffInfoList*& List) {
  if (List == nullptr) return RIFFERR_BADPARAM;
  delete List;
  List = nullptr;
  return WIOERR_NOERROR;
}

// --- DISP list ---------------------------------------------------------------------------

int CreateDispList(TRiffDispList*& Head) {
  Head = new (std::nothrow) TRiffDispList;
  return Head == nullptr ? RIFFERR_NOMEM : WIOERR_NOERROR;
}

int ReadDispChunk(HMMIO Handle, const MMCKINFO& Chunk, TRiffDispList* Head) {
  if (Handle == nullptr || Head == nullptr) return RIFFERR_BADPARAM;
  if (Chunk.cksize < 5) return WIOERR_NOERROR;
  std::uint8_t b[4];
  if (mmioRead(Handle, b, 4) != 4) return RIFFERR_FILEERROR;
  try {
    TRiffDispNode node;
    node.ClipboardFormat = GetLE32(b);
    const std::int64_t n = static_cast<std::int64_t>(Chunk.cksize) - 4;
    node.Data.resize(static_cast<size_t>(n));
    if (mmioRead(Handle, node.Data.data(), n) != n) return RIFFERR_FILEERROR;
    Head->Nodes.push_back(std::move(node));
  } catch (const std::bad_alloc&) {
    return RIFFERR_NOMEM;
  }
  return WIOERR_NOERROR;
}

int WriteDispChunks(HMMIO Handle, TRiffDispList* Head) {
  if (Handle == nullptr || Head == nullptr) return RIFFERR_BADPARAM;
  for (const TRiffDispNode& node : Head->Nodes) {
    const DispPayload payload = DispBytes(node);
    if (payload.Bytes == 0) continue;
    MMCKINFO ck;
    ck.ckid = FOURCC_DISP;
    if (mmioCreateChunk(Handle, &ck, 0) != 0 || !WriteLE32(Handle, node.ClipboardFormat) ||
        mmioWrite(Handle, payload.Data, payload.Bytes) != payload.Bytes ||
        (payload.AddZero && mmioWrite(Handle, "", 1) != 1) || mmioAscend(Handle, &ck) != 0) {
      return RIFFERR_FILEERROR;
    }
  }
  return WIOERR_NOERROR;
}

int FreeDispList(TRiffDispList*& Head, bool FreeHead) {
  if (Head == nullptr) return RIFFERR_BADPARAM;
  Head->Nodes.clear();
  if (FreeHead) {
    delete Head;
    Head = nullptr;
  }
  return WIOERR_NOERROR;
}

// --- WAV files ---------------------------------------------------------------------------

int OpenRiffFile(HMMIO& Handle, MMCKINFO& Riff, DWORD Mode, FOURCC FormType, const char* Name,
                 const MMIOINFO* Memory, DWORD& Access) {
  Handle = nullptr;
  if (Mode == RIFF_MEMORY) {
    if (Memory == nullptr) return WIOERR_FILEERROR;
    MMIOINFO mi = *Memory;
    mi.fccIOProc = FOURCC_MEM;
    Handle = mmioOpen(nullptr, &mi, MMIO_READ);
    Access = MMIO_READ;
  } else {
    if (Name == nullptr) return WIOERR_FILEERROR;
    if (Access == MMIO_READWRITE) {
      Handle = mmioOpen(Name, nullptr, MMIO_READWRITE | MMIO_ALLOCBUF);
      if (Handle == nullptr) Access = MMIO_READ;
    }
    if (Handle == nullptr) {
      Handle = mmioOpen(Name, nullptr, MMIO_READ | MMIO_ALLOCBUF);
      Access = MMIO_READ;
    }
  }
  if (Handle == nullptr) return WIOERR_FILEERROR;
  Riff.fccType = FormType;
  if (mmioDescend(Handle, &Riff, nullptr, MMIO_FINDRIFF) != 0) {
    mmioClose(Handle);
    Handle = nullptr;
    return WIOERR_FILEERROR;
  }
  return WIOERR_NOERROR;
}

int ReadWaveFileInfo(TWaveIOInfo*& Info, const char* Name, FOURCC FormType) {
  Info = nullptr;
  if (Name == nullptr || *Name == '\0') return WIOERR_FILEERROR;
  if (FormType != FOURCC_WAVE) return WIOERR_FILEERROR;
  return ReadLayout(Info, RIFF_FILE, Name, nullptr);
}

bool OpenWaveLayoutLook(TWaveIOInfo& Look, HMMIO Handle) {
  CloseWaveLayoutLook(Look);
  try {
    Look.FormatBytes.reserve(static_cast<std::size_t>(kMaxFormatBytes));
  } catch (const std::bad_alloc&) {
    return false;
  }
  Look.Handle = mmioOpenAlike(Handle);
  return Look.Handle != nullptr;
}

void CloseWaveLayoutLook(TWaveIOInfo& Look) {
  if (Look.Handle != nullptr) mmioClose(Look.Handle);
  Look.Handle = nullptr;
}

int ReadWaveLayoutAgain(TWaveIOInfo& info) {
  if (info.Handle == nullptr || mmioReadAnew(info.Handle) != MMSYSERR_NOERROR) return WIOERR_FILEERROR;
  info.FormatBytes.clear();
  info.DataOffset = info.DataSize = 0;
  info.RiffChunk = MMCKINFO{};
  info.RiffChunk.fccType = FOURCC_WAVE;
  if (mmioDescend(info.Handle, &info.RiffChunk, nullptr, MMIO_FINDRIFF) != 0) return WIOERR_FILEERROR;
  return WalkLayout(info, false);
}

int ReadWaveMemoryInfo(TWaveIOInfo*& Info, const void* Memory, std::int64_t Length) {
  Info = nullptr;
  if (Memory == nullptr || Length <= 0) return WIOERR_FILEERROR;
  MMIOINFO mi;
  mi.fccIOProc = FOURCC_MEM;
  mi.pchBuffer = const_cast<char*>(static_cast<const char*>(Memory));
  mi.cchBuffer = Length;
  return ReadLayout(Info, RIFF_MEMORY, nullptr, &mi);
}

bool IsWaveFile(const char* Name) {
  TWaveIOInfo* info = nullptr;
  if (ReadWaveFileInfo(info, Name, FOURCC_WAVE) != 0) return false;
  FreeWaveInfo(info);
  return true;
}

int CreateWaveInfo(TWaveIOInfo*& Info, const WAVEFORMATEX* Format) {
  Info = nullptr;
  if (Format == nullptr) return WIOERR_BADPARAM;
  TWaveIOInfo* info = nullptr;
  try {
    info = new TWaveIOInfo;
    const std::int64_t size = IsPcm(Format) ? 18 : WaveFormatSize(Format);
    info->FormatBytes.assign(reinterpret_cast<const std::uint8_t*>(Format),
                             reinterpret_cast<const std::uint8_t*>(Format) + size);
    if (IsPcm(Format)) info->Format()->cbSize = 0;
  } catch (const std::bad_alloc&) {
    delete info;
    return WIOERR_NOMEM;
  }
  if (CreateInfoList(info->InfoList) != 0 || CreateDispList(info->DispList) != 0) {
    FreeRecord(info);
    return WIOERR_NOMEM;
  }
  Info = info;
  return WIOERR_NOERROR;
}

int WaveIOCreateFile(TWaveIOInfo* Info, const char* Name) {
  if (Info == nullptr || Name == nullptr || *Name == '\0') return WIOERR_BADPARAM;
  HMMIO h = mmioOpen(Name, nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
  if (h == nullptr) return WIOERR_FILEERROR;
  auto fail = [&]() {
    mmioClose(h);
    MMIODeleteFile(Name);
    return WIOERR_FILEERROR;
  };
  MMCKINFO riff;
  riff.fccType = FOURCC_WAVE;
  if (mmioCreateChunk(h, &riff, MMIO_CREATERIFF) != 0) return fail();
  MMCKINFO fmt;
  fmt.ckid = kFmt;
  const WAVEFORMATEX* f = Info->Format();
  const std::int64_t fmtBytes = IsPcm(f) ? 16 : WaveFormatSize(f);
  if (mmioCreateChunk(h, &fmt, 0) != 0 || mmioWrite(h, Info->FormatBytes.data(), fmtBytes) != fmtBytes ||
      mmioAscend(h, &fmt) != 0) {
    return fail();
  }
  MMCKINFO data;
  data.ckid = kData;
  if (mmioCreateChunk(h, &data, 0) != 0) return fail();
  try {
    Info->FileName = Name;
  } catch (const std::bad_alloc&) {
    return fail();
  }
  Info->OpenMode = RIFF_FILE;
  Info->Access = MMIO_READWRITE;
  Info->DataCanGrow = true;
  Info->Handle = h;
  Info->RiffChunk = riff;
  Info->DataChunk = data;
  Info->DataOffset = data.dwDataOffset;
  Info->DataSize = 0;
  Info->SampleCount = 0;
  Info->StartSample = 0;
  Info->EndSample = 0;
  Info->BytesRemaining = 0;
  Info->Position = 0;
  Info->FileSize = data.dwDataOffset;
  return WIOERR_NOERROR;
}

int ReopenWaveFile(TWaveIOInfo* Info) {
  if (Info == nullptr) return WIOERR_BADPARAM;
  if (Info->Handle != nullptr) return WIOERR_NOERROR;
  DWORD access = Info->Access;
  MMCKINFO riff;
  if (OpenRiffFile(Info->Handle, riff, Info->OpenMode, FOURCC_WAVE, Info->FileName.c_str(), &Info->MemoryInfo,
                   access) != 0) {
    return WIOERR_FILEERROR;
  }
  Info->RiffChunk = riff;
  Info->DataChunk.dwFlags &= ~MMIO_DIRTY;
  if (SeekWaveData(Info, Info->Position) != 0) {
    CloseHandle(Info);
    return WIOERR_FILEERROR;
  }
  return WIOERR_NOERROR;
}

int SetWaveIOBuffer(TWaveIOInfo* Info, std::int64_t Size) {
  if (Info == nullptr) return WIOERR_BADPARAM;
  if (Info->OpenMode == RIFF_MEMORY) return WIOERR_NOERROR;
  if (Info->Handle == nullptr || Size < 0) return WIOERR_FORMAT;
  return static_cast<int>(mmioSetBuffer(Info->Handle, nullptr, Size));
}

int SeekWaveData(TWaveIOInfo* Info, std::int64_t Sample) {
  if (Info == nullptr) return WIOERR_BADPARAM;
  if (Sample < 0) return WIOERR_FILEERROR;
  const WAVEFORMATEX* f = Info->Format();
  Sample = std::min(Sample, std::max<std::int64_t>(Info->EndSample - Info->StartSample - 1, 0));
  std::int64_t b = WaveSamplesToBytes64(f, Info->StartSample + Sample);
  if (Info->Handle == nullptr) {
    Info->Position = WaveBytesToSamples64(f, b) - Info->StartSample;
    return WIOERR_NOERROR;
  }
  b = std::clamp<std::int64_t>(b, 0, Info->DataSize);
  if (f->nBlockAlign > 0) b = b / f->nBlockAlign * f->nBlockAlign;
  HMMIO h = Info->Handle;
  const std::int64_t header = Info->DataOffset - 8;
  if (mmioSeek(h, header, MMIO_SEEK_SET) != header) return WIOERR_FILEERROR;
  // Descending again reads the size field on disk; whether data waits to be completed
  // is the record's to remember.
  const DWORD dirty = Info->DataChunk.dwFlags & MMIO_DIRTY;
  MMCKINFO data;
  if (mmioDescend(h, &data, &Info->RiffChunk, 0) != 0 || data.ckid != kData ||
      data.dwDataOffset != Info->DataOffset) {
    return WIOERR_FILEERROR;
  }
  data.dwFlags |= dirty;
  Info->DataChunk = data;
  if (mmioSeek(h, b, MMIO_SEEK_CUR) != Info->DataOffset + b) return WIOERR_FILEERROR;
  const std::int64_t end = std::min(WaveSamplesToBytes64(f, Info->EndSample), Info->DataSize);
  Info->BytesRemaining = std::max<std::int64_t>(end - b, 0);
  Info->Position = WaveBytesToSamples64(f, b) - Info->StartSample;
  return WIOERR_NOERROR;
}

std::int64_t ReadWaveData(TWaveIOInfo* Info, void* Buffer, std::int64_t Count) {
  if (Info == nullptr || Info->Handle == nullptr || Count < 0) return -1;
  if (Info->BytesRemaining <= 0) return -1;
  const std::int64_t want = std::min(Count, Info->BytesRemaining);
  const std::int64_t got = mmioRead(Info->Handle, Buffer, want);
  if (got < 0) return -1;
  if (got < Count) Info->BytesRemaining = 0;
  if (got == 0) return 0;
  Info->BytesRemaining = std::max<std::int64_t>(Info->BytesRemaining - got, 0);
  Info->Position =
      Info->EndSample - Info->StartSample - WaveBytesToSamples64(Info->Format(), Info->BytesRemaining);
  return got;
}

std::int64_t WriteWaveData(TWaveIOInfo* Info, const void* Data, std::int64_t Count) {
  if (Info == nullptr || Info->Handle == nullptr || Count <= 0 || Data == nullptr) return -1;
  HMMIO h = Info->Handle;
  const std::int64_t pos = mmioSeek(h, 0, MMIO_SEEK_CUR);
  if (pos < 0) return 0;
  // The RIFF size after completion must still fit its 32-bit field.
  const std::int64_t dataEnd = std::max(pos + Count, Info->DataOffset + Info->DataSize);
  const std::int64_t riffSize =
      dataEnd + ((dataEnd - Info->DataOffset) & 1) + TrailerBytes(Info) - Info->RiffChunk.dwDataOffset;
  if (riffSize > MMIO_MAXCHUNKSIZE) return 0;
  const std::int64_t written = mmioWrite(h, Data, Count);
  if (written <= 0) return 0;
  const WAVEFORMATEX* f = Info->Format();
  Info->DataChunk.dwFlags |= MMIO_DIRTY;
  const std::int64_t b = pos + written - Info->DataOffset;
  Info->Position = WaveBytesToSamples64(f, b);
  Info->DataSize = std::max(Info->DataSize, b);
  if (Info->Position > Info->SampleCount) {
    Info->SampleCount = Info->Position;
    Info->EndSample = Info->Position;
  }
  Info->BytesRemaining = std::max<std::int64_t>(WaveSamplesToBytes64(f, Info->EndSample - Info->Position), 0);
  return written;
}

int FinishWaveFile(TWaveIOInfo* Info) {
  if (Info == nullptr || Info->Handle == nullptr) return WIOERR_NOERROR;
  HMMIO h = Info->Handle;
  int result = WIOERR_NOERROR;
  const bool written = (Info->DataChunk.dwFlags & MMIO_DIRTY) != 0;
  // Where the data that reached the file ends, should the completion fail.
  std::int64_t landed = Info->DataOffset + Info->DataSize;
  if (written) {
    MMIOINFO state;
    if (mmioGetInfo(h, &state) != 0 || mmioFlush(h) != 0) result = WIOERR_FILEERROR;
    if (result == WIOERR_NOERROR && (Info->RiffChunk.dwFlags & MMIO_DIRTY) == 0) {
      // An existing file written to: both sizes are rewritten from where things end now.
      Info->RiffChunk.dwFlags |= MMIO_DIRTY;
      Info->RiffChunk.cksize = 0;
      Info->DataChunk.cksize = 0;
    }
    // The data ends at its furthest byte written, wherever the last seek left the file.
    const std::int64_t dataEnd = Info->DataOffset + Info->DataSize;
    if (result == WIOERR_NOERROR && mmioSeek(h, dataEnd, MMIO_SEEK_SET) != dataEnd) result = WIOERR_FILEERROR;
    if (result == WIOERR_NOERROR && mmioAscend(h, &Info->DataChunk) != 0) result = WIOERR_FILEERROR;
    if (result == WIOERR_NOERROR && !IsPcm(Info->Format())) {
      MMCKINFO fact;
      fact.ckid = kFact;
      fact.cksize = 4;
      const DWORD frames = static_cast<DWORD>(std::min<std::int64_t>(Info->SampleCount, 0xFFFFFFFFLL));
      if (mmioCreateChunk(h, &fact, 0) != 0 || !WriteLE32(h, frames) || mmioAscend(h, &fact) != 0) {
        result = WIOERR_FILEERROR;
      }
    }
    if (result == WIOERR_NOERROR &&
        (WriteDispChunks(h, Info->DispList) != 0 || WriteInfoChunk(h, Info->InfoList) != 0 ||
         mmioAscend(h, &Info->RiffChunk) != 0)) {
      result = WIOERR_FILEERROR;
    }
    if (result == WIOERR_NOERROR) {
      Info->FileSize = mmioSeek(h, 0, MMIO_SEEK_END);
      Info->EndSample = Info->SampleCount;
    }
    MMIOINFO after;
    if (result != WIOERR_NOERROR && mmioGetInfo(h, &after) == 0 && (after.dwFlags & MMIO_DIRTY) != 0)
      landed = std::min(landed, after.lBufOffset);
  }
  if (mmioClose(h) != 0 && result == WIOERR_NOERROR) result = WIOERR_FILEERROR;
  Info->Handle = nullptr;
  if (written && result != WIOERR_NOERROR) SetSizesInPlace(Info, landed);
  Info->DataChunk.dwFlags &= ~MMIO_DIRTY;
  Info->BytesRemaining = 0;
  Info->Position = 0;
  return result;
}

int FreeWaveInfo(TWaveIOInfo*& Info) {
  if (Info == nullptr) return WIOERR_BADPARAM;
  FreeRecord(Info);
  return WIOERR_NOERROR;
}

bool MMIOParseName(const char* Name) { return mmioOpen(Name, nullptr, MMIO_PARSE) != nullptr; }
bool MMIOFileExists(const char* Name) { return mmioOpen(Name, nullptr, MMIO_EXIST) != nullptr; }
bool MMIODeleteFile(const char* Name) { return mmioOpen(Name, nullptr, MMIO_DELETE) != nullptr; }
