#pragma once
// Reading and writing WAV files: the layout every WAV this system writes has, the rules
// by which a WAV is read, the INFO and DISP lists that travel with a file, and the record
// (TWaveIOInfo) through which the wave object reads, seeks, writes and completes one file.
//
// The written layout: "RIFF" size "WAVE", "fmt " (16 bytes for PCM, 18 + cbSize for other
// tags), "data", then for non-PCM a "fact" chunk with the sample frames, DISP chunks and a
// LIST INFO chunk; every chunk body padded to an even length.
//
// Nothing here raises: every operation answers with a result code below. Byte counts and
// positions are 64-bit; positions and counts of samples are in frames (nBlockAlign bytes).
// One record is used by one thread at a time; the caller serialises.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/mmio.h"
#include "platform/win/types.h"

// Result codes (0 = success).
constexpr int WIOERR_NOERROR = 0;
// An INFO or DISP operation got no list or no file handle.
constexpr int RIFFERR_BADPARAM = 2;
// A read or write inside an INFO or DISP chunk came back short.
constexpr int RIFFERR_FILEERROR = 3;
// Out of memory in an INFO or DISP operation.
constexpr int RIFFERR_NOMEM = 4;
// The file has no "fmt " chunk; or the I/O buffer cannot be set.
constexpr int WIOERR_FORMAT = 101;
// A required argument is missing.
constexpr int WIOERR_BADPARAM = 104;
// The file cannot be opened, is not RIFF of the wanted form, holds a format that cannot
// describe audio (no channels, no rate, no block alignment), or a seek, descend, read or
// write failed.
constexpr int WIOERR_FILEERROR = 106;
constexpr int WIOERR_NOMEM = 107;

// Open modes of a record.
constexpr DWORD RIFF_FILE = 1;
constexpr DWORD RIFF_MEMORY = 4;

constexpr FOURCC FOURCC_WAVE = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC FOURCC_INFO = mmioFOURCC('I', 'N', 'F', 'O');
constexpr FOURCC FOURCC_DISP = mmioFOURCC('D', 'I', 'S', 'P');

// DISP clipboard formats that are written back.
constexpr DWORD CF_TEXT = 1;
constexpr DWORD CF_DIB = 8;

// INFO and DISP chunks larger than this are skipped when reading, so that a crafted size
// cannot make the reader allocate the whole file.
constexpr std::int64_t RIFF_MAXLISTCHUNK = 16 * 1024 * 1024;

// The INFO ids, in table order, with their display names and descriptions.
struct TRiffInfoId {
  const char* Id;
  const char* Name;
  const char* Description;
};
constexpr int RIFF_INFOCOUNT = 23;
extern const TRiffInfoId RiffInfoIds[RIFF_INFOCOUNT];

// One INFO id of a list. Its current text is the replacement when there is one, else the
// text at TextOffset in the list's chunk bytes (0 = none), read up to its terminating zero
// but never beyond TextSize bytes (the end of its sub-chunk).
struct TRiffInfoNode {
  WORD Index = 0;
  // Bits 0 and 1 are passed by SetInfoText; 2 means the text was removed.
  WORD Flags = 0;
  std::int32_t TextOffset = 0;
  std::int32_t TextSize = 0;
  bool HasReplacement = false;
  std::string Replacement;
};

struct TRiffInfoList {
  // The body of the LIST INFO chunk as read (after its form type); empty when none.
  std::vector<std::uint8_t> ChunkBytes;
  // One node per table row, in table order.
  std::vector<TRiffInfoNode> Nodes;
};

// One DISP chunk.
struct TRiffDispNode {
  DWORD ClipboardFormat = 0;
  // 1 = the data read from the file is dropped.
  WORD Flags = 0;
  // The chunk body after its clipboard format, as read.
  std::vector<std::uint8_t> Data;
  // Data to write instead (empty = none).
  std::vector<std::uint8_t> Replacement;
};

struct TRiffDispList {
  std::vector<TRiffDispNode> Nodes;
};

// INFO list operations.
int CreateInfoList(TRiffInfoList*& List);
// With the file just after the form type of a LIST INFO chunk: reads the rest of its body
// into the list (replacing a chunk read before: the later chunk wins) and parses it.
// A chunk of fewer than 5 bytes is ignored.
int ReadInfoChunk(HMMIO Handle, const MMCKINFO& Chunk, TRiffInfoList* List);
int ParseInfoChunk(TRiffInfoList* List);
TRiffInfoNode* FindInfoNode(TRiffInfoList* List, FOURCC Id);
// Text nullptr = no text given.
int SetInfoText(TRiffInfoList* List, TRiffInfoNode* Node, WORD Flags, const char* Text, std::int32_t Offset);
// The node's current text ("" when none).
std::string GetInfoText(const TRiffInfoList* List, const TRiffInfoNode* Node);
// Writes a LIST INFO chunk of every non-empty text at the current position.
int WriteInfoChunk(HMMIO Handle, TRiffInfoList* List);
int FreeInfoList(TRiffInfoList*& List);

// DISP list operations.
int CreateDispList(TRiffDispList*& Head);
// With the file at the body of a DISP chunk: appends a node. A chunk of fewer than 5
// bytes is ignored.
int ReadDispChunk(HMMIO Handle, const MMCKINFO& Chunk, TRiffDispList* Head);
// Writes a DISP chunk for every text or bitmap node that has data. A text is written up to
// its terminating zero (one is added when the data had none); a bitmap with its packed
// size, never more than the bytes held.
int WriteDispChunks(HMMIO Handle, TRiffDispList* Head);
int FreeDispList(TRiffDispList*& Head, bool FreeHead);

// One WAV file.
struct TWaveIOInfo {
  DWORD OpenMode = RIFF_FILE;
  // The access the file was opened with when it was read (MMIO_READ or MMIO_READWRITE);
  // reopening uses it again.
  DWORD Access = MMIO_READ;
  HMMIO Handle = nullptr;
  // A created RIFF chunk stays marked MMIO_DIRTY until the file is completed; a data
  // chunk is marked dirty by every write.
  MMCKINFO RiffChunk;
  MMCKINFO DataChunk;
  std::int64_t FileSize = 0;
  std::int64_t DataSize = 0;
  std::int64_t DataOffset = 0;
  std::int64_t SampleCount = 0;
  std::int64_t StartSample = 0;
  std::int64_t EndSample = 0;
  std::int64_t BytesRemaining = 0;
  std::int64_t Position = 0;
  std::string FileName;
  // For a memory image: the descriptor naming the memory (which must outlive the record).
  MMIOINFO MemoryInfo;
  TRiffDispList* DispList = nullptr;
  TRiffInfoList* InfoList = nullptr;
  // Whether data written at the end of the data can grow the data chunk in place without
  // loss: "fmt " lies before it, it is the file's only data chunk, and inside the RIFF chunk
  // only what completing the file writes again follows it (fact, LIST INFO, DISP texts and
  // bitmaps). Set when a file is read or created.
  bool DataCanGrow = false;
  // The wave format with its cbSize extra bytes (at least 18 bytes).
  std::vector<std::uint8_t> FormatBytes;

  WAVEFORMATEX* Format() { return reinterpret_cast<WAVEFORMATEX*>(FormatBytes.data()); }
  const WAVEFORMATEX* Format() const { return reinterpret_cast<const WAVEFORMATEX*>(FormatBytes.data()); }
};

// The tag of a format whose extra bytes name its sample layout: valid bits, channel mask
// and a sub-format GUID, 22 bytes in all.
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
constexpr WORD EXTENSIBLE_EXTRA_BYTES = 22;

// The tag of Format's samples: its own, or for the extensible tag the one its sub-format
// names; the extensible tag itself when the sub-format names no tag or is missing.
WORD SampleFormatTag(const WAVEFORMATEX* Format);
// Whether Format's samples are PCM: the PCM tag, or the extensible tag whose sub-format is
// PCM (its samples lie in the data as PCM samples of the same depth do).
bool IsPcmWaveFormat(const WAVEFORMATEX* Format);
// Format as the plain PCM format of the same samples when it is extensible PCM; otherwise
// a copy of Format as it is (with its extra bytes).
std::vector<std::uint8_t> PlainPcmFormat(const WAVEFORMATEX* Format);

// Opens a file (RIFF_FILE, Name) or a memory image (RIFF_MEMORY, Memory) and descends into
// its RIFF chunk; 0 only when the outermost chunk is RIFF of FormType, else the file is
// closed and the result is 106. Access MMIO_READWRITE falls back to MMIO_READ when the file
// cannot be written; Access tells what was obtained.
int OpenRiffFile(HMMIO& Handle, MMCKINFO& Riff, DWORD Mode, FOURCC FormType, const char* Name,
                 const MMIOINFO* Memory, DWORD& Access);

// Reads a WAV file's layout into a new record and closes the file again; Info is nullptr
// on failure. The data runs to the next chunk header or the end of the file when its size
// field is 0 or runs past the file; a PCM format's block alignment and byte rate are
// repaired from its bits and channels.
int ReadWaveFileInfo(TWaveIOInfo*& Info, const char* Name, FOURCC FormType = FOURCC_WAVE);
// A look is a record for reading again, while a file is played, the layout of the file an
// open handle reads (the inode it opened, wherever its name leads now): it holds a read-only
// handle of its own over that file and room for the largest format, both made when the look
// is opened, so reading it again allocates nothing. Close it before the record goes.
// Opens Look over the file Handle reads; false when it can't.
bool OpenWaveLayoutLook(TWaveIOInfo& Look, HMMIO Handle);
void CloseWaveLayoutLook(TWaveIOInfo& Look);
// Reads the layout of that file as it is now into Look, as ReadWaveFileInfo takes it (its
// format, the place and size of its data) without its texts; Handle's position and buffer
// stay as they are. A look not open fails.
int ReadWaveLayoutAgain(TWaveIOInfo& Look);
// The same for a WAV image in memory; 106 for nullptr or a zero length.
int ReadWaveMemoryInfo(TWaveIOInfo*& Info, const void* Memory, std::int64_t Length);
bool IsWaveFile(const char* Name);

// A new record for writing: the format copied (18 bytes for PCM, 18 + cbSize otherwise;
// Format must hold them), empty lists, counters 0. 104 for nullptr, 107 out of memory.
int CreateWaveInfo(TWaveIOInfo*& Info, const WAVEFORMATEX* Format);
// Creates the file and writes its header; on failure after the file was created it is
// deleted again (106).
int WaveIOCreateFile(TWaveIOInfo* Info, const char* Name);
// Opens the record's file again and seeks to the stored position; 0 when already open.
int ReopenWaveFile(TWaveIOInfo* Info);
int SetWaveIOBuffer(TWaveIOInfo* Info, std::int64_t Size);

// Sample is limited to the readable range; a negative one gives 106.
int SeekWaveData(TWaveIOInfo* Info, std::int64_t Sample);
// Bytes read: -1 without an open file, on an error or when nothing is left; 0 at a
// premature end of the file.
std::int64_t ReadWaveData(TWaveIOInfo* Info, void* Buffer, std::int64_t Count);
// Bytes written at the current position: -1 without an open file or for Count <= 0;
// 0 when nothing could be written, including every write that would take the file past
// the 4 GiB a RIFF size can describe.
std::int64_t WriteWaveData(TWaveIOInfo* Info, const void* Data, std::int64_t Count);
// Completes the file when data was written (sizes, pad byte, fact, DISP, INFO) and closes
// it in every case. The file is not truncated: bytes beyond the new RIFF end of an existing
// file stay, and readers ignore them.
int FinishWaveFile(TWaveIOInfo* Info);
int FreeWaveInfo(TWaveIOInfo*& Info);

bool MMIOParseName(const char* Name);
bool MMIOFileExists(const char* Name);
bool MMIODeleteFile(const char* Name);
