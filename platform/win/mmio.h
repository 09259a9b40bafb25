#pragma once
// Buffered multimedia file I/O with RIFF chunk navigation, in the shape of the winmm
// mmio functions. A file is opened by path (over POSIX descriptors, with a write-back
// buffer of its own) or over a block of memory (read-only, not growable).
//
// Positions and counts are 64-bit. Nothing here throws: calls report through their
// result (an MMIOERR_ code, -1, or a null handle). A handle is used by one thread at a time.

#include <cstdint>
#include <string>

#include "platform/win/file_state.h"
#include "platform/win/types.h"

using FOURCC = DWORD;

struct HMMIO__;
using HMMIO = HMMIO__*;

// Four characters to a little-endian code, as they appear in a file.
constexpr FOURCC mmioFOURCC(char A, char B, char C, char D) {
  return static_cast<FOURCC>(static_cast<BYTE>(A)) | (static_cast<FOURCC>(static_cast<BYTE>(B)) << 8) |
         (static_cast<FOURCC>(static_cast<BYTE>(C)) << 16) | (static_cast<FOURCC>(static_cast<BYTE>(D)) << 24);
}
constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');
// The I/O procedure code that marks an open over memory (MMIOINFO.fccIOProc).
constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');
constexpr FOURCC FOURCC_DOS = mmioFOURCC('D', 'O', 'S', ' ');

// Open flags (mmioOpen) and chunk flags.
constexpr DWORD MMIO_READ = 0x00000000;
constexpr DWORD MMIO_WRITE = 0x00000001;
constexpr DWORD MMIO_READWRITE = 0x00000002;
constexpr DWORD MMIO_CREATE = 0x00001000;
constexpr DWORD MMIO_PARSE = 0x00000100;
constexpr DWORD MMIO_DELETE = 0x00000200;
constexpr DWORD MMIO_EXIST = 0x00004000;
constexpr DWORD MMIO_ALLOCBUF = 0x00010000;
constexpr DWORD MMIO_RWMODE = 0x00000003;

// mmioDescend: the chunk searched for (none: the chunk at the current position).
constexpr UINT MMIO_FINDCHUNK = 0x0010;
constexpr UINT MMIO_FINDRIFF = 0x0020;
constexpr UINT MMIO_FINDLIST = 0x0040;
// mmioCreateChunk: the kind of chunk written.
constexpr UINT MMIO_CREATERIFF = 0x0020;
constexpr UINT MMIO_CREATELIST = 0x0040;
// MMCKINFO.dwFlags: the chunk's size must be written when ascending out of it.
constexpr DWORD MMIO_DIRTY = 0x10000000;

// mmioSeek origins.
constexpr int MMIO_SEEK_SET = 0;
constexpr int MMIO_SEEK_CUR = 1;
constexpr int MMIO_SEEK_END = 2;

constexpr MMRESULT MMIOERR_BASE = 256;
constexpr MMRESULT MMIOERR_FILENOTFOUND = MMIOERR_BASE + 1;
constexpr MMRESULT MMIOERR_OUTOFMEMORY = MMIOERR_BASE + 2;
constexpr MMRESULT MMIOERR_CANNOTOPEN = MMIOERR_BASE + 3;
constexpr MMRESULT MMIOERR_CANNOTCLOSE = MMIOERR_BASE + 4;
constexpr MMRESULT MMIOERR_CANNOTREAD = MMIOERR_BASE + 5;
constexpr MMRESULT MMIOERR_CANNOTWRITE = MMIOERR_BASE + 6;
constexpr MMRESULT MMIOERR_CANNOTSEEK = MMIOERR_BASE + 7;
constexpr MMRESULT MMIOERR_CANNOTEXPAND = MMIOERR_BASE + 8;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = MMIOERR_BASE + 9;
constexpr MMRESULT MMIOERR_UNBUFFERED = MMIOERR_BASE + 10;
constexpr MMRESULT MMIOERR_PATHNOTFOUND = MMIOERR_BASE + 11;
constexpr MMRESULT MMIOERR_ACCESSDENIED = MMIOERR_BASE + 12;

// The buffer size the layer allocates with MMIO_ALLOCBUF.
constexpr std::int64_t MMIO_DEFAULTBUFFER = 8192;
// The largest size a RIFF chunk's 32-bit size field can hold.
constexpr std::int64_t MMIO_MAXCHUNKSIZE = 0xFFFFFFFFLL;

// The state of an open file. To open over memory pass fccIOProc = FOURCC_MEM,
// pchBuffer/cchBuffer naming the bytes, and no name; the memory must outlive the handle.
// mmioGetInfo fills dwFlags (with MMIO_DIRTY while the buffer holds bytes not yet in the
// file: they start at lBufOffset, and every byte written before them is in the file),
// cchBuffer, pchBuffer, lDiskOffset (the current position), lBufOffset and
// hmmio. wErrorRet carries mmioOpen's error code back.
struct MMIOINFO {
  DWORD dwFlags = 0;
  FOURCC fccIOProc = 0;
  MMRESULT wErrorRet = 0;
  std::int64_t cchBuffer = 0;
  char* pchBuffer = nullptr;
  std::int64_t lDiskOffset = 0;
  // The file offset of the buffer's first byte.
  std::int64_t lBufOffset = 0;
  HMMIO hmmio = nullptr;
};

// A chunk: id, size of its body, form type (RIFF and LIST only), file offset of its body
// (for RIFF and LIST that is the offset of the form type, which the size includes) and flags.
struct MMCKINFO {
  FOURCC ckid = 0;
  DWORD cksize = 0;
  FOURCC fccType = 0;
  std::int64_t dwDataOffset = 0;
  DWORD dwFlags = 0;
};

// With MMIO_PARSE, MMIO_EXIST or MMIO_DELETE no file is opened: the result is
// MMIO_DONE (never a handle) on success, else null. PARSE succeeds for a name that can be
// made absolute, EXIST for an existing regular file, DELETE when the file was removed.
// Names are taken literally (UTF-8 bytes). MMIO_CREATE creates or truncates the file.
// Every open file gets a buffer of MMIO_DEFAULTBUFFER bytes; mmioSetBuffer changes it.
inline HMMIO const MMIO_DONE = reinterpret_cast<HMMIO>(std::uintptr_t{1});
HMMIO mmioOpen(const char* szFileName, MMIOINFO* lpmmioinfo, DWORD dwOpenFlags);
// Writes the buffer out and closes; MMIOERR_CANNOTWRITE when that failed (closed anyway).
MMRESULT mmioClose(HMMIO hmmio, UINT wFlags = 0);

// Bytes transferred (0 at the end of the file), or -1 on error. Writing to a file opened
// for reading or to memory is an error.
std::int64_t mmioRead(HMMIO hmmio, void* pch, std::int64_t cch);
std::int64_t mmioWrite(HMMIO hmmio, const void* pch, std::int64_t cch);
// The new position, or -1. The end is the file's size including writes not yet flushed;
// a position beyond the end is allowed (a read there returns 0, a write extends the file).
std::int64_t mmioSeek(HMMIO hmmio, std::int64_t lOffset, int iOrigin);

// Only a buffer of the layer's own (pchBuffer null) is supported: the buffer is written
// out and resized to cchBuffer bytes; 0 makes the file unbuffered. Over memory nothing
// changes. MMSYSERR_INVALPARAM for a negative size or a caller's buffer.
MMRESULT mmioSetBuffer(HMMIO hmmio, char* pchBuffer, std::int64_t cchBuffer, UINT wFlags = 0);
MMRESULT mmioGetInfo(HMMIO hmmio, MMIOINFO* lpmmioinfo, UINT wFlags = 0);
// The state of the file the handle reads (fstat of its descriptor: the inode it opened,
// wherever its name leads now); the empty state over memory or when fstat fails.
TFileState mmioFileState(HMMIO hmmio);
MMRESULT mmioFlush(HMMIO hmmio, UINT fuFlush = 0);
// A read-only handle of its own (position, buffer) over the file hmmio reads, through a
// duplicate of its descriptor: it reads the inode hmmio opened, wherever its name leads now,
// and leaves hmmio's position and buffer as they are. Null over memory or on failure.
HMMIO mmioOpenAlike(HMMIO hmmio);
// For a read-only file handle over a file that may have changed since it was opened: forgets
// the bytes its buffer holds, takes the file's size anew and goes to position 0, so it reads
// the file as it is now. Allocates nothing. MMSYSERR_INVALHANDLE for a handle over memory or
// one that writes.
MMRESULT mmioReadAnew(HMMIO hmmio);

// Without a find flag: reads the chunk header at the current position (and the form type
// of a RIFF or LIST chunk) and leaves the position at the chunk's body; fails only when
// no whole header can be read. It does not check that the chunk fits its parent or the
// file: callers bound chunks themselves. MMIO_FINDCHUNK / MMIO_FINDLIST search forward,
// within the parent when one is given, for lpck->ckid / LIST with lpck->fccType;
// MMIO_FINDRIFF requires a RIFF chunk of form lpck->fccType at the current position.
// A failed search restores the position and gives MMIOERR_CHUNKNOTFOUND.
MMRESULT mmioDescend(HMMIO hmmio, MMCKINFO* lpck, const MMCKINFO* lpckParent, UINT wFlags);
// A dirty chunk gets its size (position - data offset) written and an odd size one zero
// pad byte; MMIOERR_CANNOTWRITE when that size does not fit 32 bits (nothing written).
// Then the position moves past the chunk and its pad byte.
MMRESULT mmioAscend(HMMIO hmmio, MMCKINFO* lpck, UINT wFlags = 0);
// Writes the id (RIFF/LIST forced by the flag), lpck->cksize and, for RIFF/LIST, the
// form type at the current position, and marks the chunk dirty.
MMRESULT mmioCreateChunk(HMMIO hmmio, MMCKINFO* lpck, UINT wFlags);

// The first four characters of sz, padded with blanks; MMIO_TOUPPER upper-cases them.
constexpr UINT MMIO_TOUPPER = 0x0010;
FOURCC mmioStringToFOURCC(const char* sz, UINT uFlags);

// The absolute, normalised form of a name (symbolic links are not resolved); false for
// an empty name.
bool mmioParseName(const char* szFileName, std::string& FullName);
