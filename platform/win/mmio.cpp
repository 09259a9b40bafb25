/*
 * Implements mmio-style handles over either a POSIX descriptor with one write-back buffer window,
 * or a read-only block of caller memory. mmioOpen dispatches to OpenMemory or OpenFile, and
 * OpenFile hands the descriptor to AdoptDescriptor. Reads and writes move pos through the window,
 * and the window is refilled only after FlushBuffer has written any dirty bytes. size tracks the
 * furthest byte written, so a seek to the end sees unflushed data. The chunk functions sit on
 * mmioRead, mmioWrite and pos: mmioCreateChunk writes a header and marks it dirty, and mmioAscend
 * later patches the size and steps past the pad byte.
 */
#include "platform/win/mmio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "platform/win/byte_order.h"
#include "platform/win/regular_file.h"

// One open handle. Memory handles use only mem, size and pos, while file handles own fd and the
// buffer. pos may lie past size after a seek.
struct HMMIO__ {
  DWORD flags = 0;
  int fd = -1;
  bool memory = false;
  const std::uint8_t* mem = nullptr;
  // Fixed by the open mode; mmioWrite refuses every write while it is false.
  bool writable = false;
  // The buffer window: bytes [bufStart, bufStart + bufValid) of the file as it currently
  // reads, including writes not yet on disk (then bufDirty).
  std::vector<std::uint8_t> buf;
  std::int64_t bufStart = 0;
  std::int64_t bufValid = 0;
  bool bufDirty = false;
  // The logical position, kept apart from the descriptor's own offset because every transfer uses
  // pread or pwrite at an explicit offset.
  std::int64_t pos = 0;
  // The logical size: the size on disk or the end of the furthest write, whichever is larger.
  std::int64_t size = 0;
};

namespace {

// MMIO_DONE is what PARSE, EXIST and DELETE opens return and is never a real handle, so entry
// points reject it along with null.
bool IsHandle(HMMIO h) { return h != nullptr && h != MMIO_DONE; }

// Loops over short reads and EINTR. A zero return (end of file) stops early and still succeeds, so
// callers must check got, which may be below n.
bool PReadAll(int fd, std::uint8_t* p, std::int64_t n, std::int64_t at, std::int64_t& got) {
  got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, p + got, static_cast<size_t>(n - got), static_cast<off_t>(at + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    got += r;
  }
  return true;
}

// done tells the bytes written also when the write fails part of the way.
bool PWriteAll(int fd, const std::uint8_t* p, std::int64_t n, std::int64_t at, std::int64_t& done) {
  done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd, p + done, static_cast<size_t>(n - done), static_cast<off_t>(at + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that makes no progress is treated as failure, so the loop cannot spin forever.
    if (r == 0) return false;
    done += r;
  }
  return true;
}

// A write refused part of the way (a full disk, a file-size limit) leaves in the buffer
// only the bytes that did not reach the file, so the buffer's start tells how far the file
// holds what was written.
bool FlushBuffer(HMMIO h) {
  if (!h->bufDirty) return true;
  std::int64_t done = 0;
  if (!PWriteAll(h->fd, h->buf.data(), h->bufValid, h->bufStart, done)) {
    // Example: bufStart 100, bufValid 50, done 20. The 30 unwritten bytes move to the front,
    // bufStart becomes 120 and bufValid 30, and bufDirty stays set so a retry writes only them.
    std::memmove(h->buf.data(), h->buf.data() + done, static_cast<size_t>(h->bufValid - done));
    h->bufStart += done;
    h->bufValid -= done;
    return false;
  }
  h->bufDirty = false;
  return true;
}

HMMIO OpenMemory(MMIOINFO* info, DWORD flags) {
  // Memory handles are read-only, so any write or create flag is refused; a null buffer is
  // accepted only with a size of 0.
  if ((flags & (MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE)) != 0 || info->cchBuffer < 0 ||
      (info->pchBuffer == nullptr && info->cchBuffer > 0)) {
    info->wErrorRet = MMSYSERR_INVALPARAM;
    return nullptr;
  }
  auto* h = new (std::nothrow) HMMIO__;
  if (h == nullptr) {
    info->wErrorRet = MMIOERR_OUTOFMEMORY;
    return nullptr;
  }
  h->flags = flags;
  h->memory = true;
  // The handle borrows the caller's bytes and never copies or frees them.
  h->mem = reinterpret_cast<const std::uint8_t*>(info->pchBuffer);
  h->size = info->cchBuffer;
  info->wErrorRet = MMSYSERR_NOERROR;
  info->hmmio = h;
  return h;
}

// Maps errno from the open to the nearest MMIOERR code; any value not listed becomes
// MMIOERR_CANNOTOPEN.
MMRESULT OpenErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return MMIOERR_FILENOTFOUND;
    case ENOTDIR: return MMIOERR_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS: return MMIOERR_ACCESSDENIED;
    case ENOMEM: return MMIOERR_OUTOFMEMORY;
    default: return MMIOERR_CANNOTOPEN;
  }
}

// A handle over the open descriptor fd, which it owns from here (closed on failure too).
HMMIO AdoptDescriptor(int fd, MMIOINFO* info, DWORD flags, bool writable) {
  MMRESULT error = MMSYSERR_NOERROR;
  auto fail = [&](MMRESULT code) -> HMMIO {
    if (info != nullptr) info->wErrorRet = code;
    return nullptr;
  };
  struct stat st {};
  ::fstat(fd, &st);
  auto* h = new (std::nothrow) HMMIO__;
  if (h == nullptr) {
    ::close(fd);
    return fail(MMIOERR_OUTOFMEMORY);
  }
  try {
    // resize can throw, and the throw is turned into an error code so that no exception leaves
    // this layer.
    h->buf.resize(MMIO_DEFAULTBUFFER);
  } catch (const std::bad_alloc&) {
    error = MMIOERR_OUTOFMEMORY;
  }
  if (error != MMSYSERR_NOERROR) {
    ::close(fd);
    delete h;
    return fail(error);
  }
  h->flags = flags;
  h->fd = fd;
  h->writable = writable;
  // size starts at the on-disk size and only writes raise it afterwards.
  h->size = st.st_size;
  // info is null when called from mmioOpenAlike, which reports only through the returned handle.
  if (info != nullptr) {
    info->wErrorRet = MMSYSERR_NOERROR;
    info->hmmio = h;
  }
  return h;
}

HMMIO OpenFile(const char* name, MMIOINFO* info, DWORD flags) {
  auto fail = [&](MMRESULT code) -> HMMIO {
    if (info != nullptr) info->wErrorRet = code;
    return nullptr;
  };
  if (name == nullptr || *name == '\0') return fail(MMIOERR_FILENOTFOUND);
  int mode = O_RDONLY;
  if ((flags & MMIO_RWMODE) == MMIO_WRITE) mode = O_WRONLY;
  if ((flags & MMIO_RWMODE) == MMIO_READWRITE) mode = O_RDWR;
  // Example: MMIO_CREATE alone yields O_RDWR | O_CREAT | O_TRUNC, so a created file is writable
  // even though the mode bits asked for reading; writable is derived from this final mode.
  if ((flags & MMIO_CREATE) != 0) {
    if (mode == O_RDONLY) mode = O_RDWR;
    mode |= O_CREAT | O_TRUNC;
  }
  const int fd = OpenRegularFile(name, mode);
  if (fd < 0) return fail(OpenErrorFromErrno(errno));
  return AdoptDescriptor(fd, info, flags, (mode & (O_WRONLY | O_RDWR)) != 0);
}

// Reads a chunk header (and a RIFF/LIST form type) at the current position.
bool ReadHeader(HMMIO h, MMCKINFO* ck) {
  // start is taken before reading, so dwDataOffset is start + 8 even for RIFF and LIST. The
  // position ends after the header and, for those two, after the form type.
  const std::int64_t start = h->pos;
  std::uint8_t head[8];
  if (mmioRead(h, head, 8) != 8) return false;
  ck->ckid = GetLE32(head);
  ck->cksize = GetLE32(head + 4);
  ck->fccType = 0;
  ck->dwDataOffset = start + 8;
  ck->dwFlags = 0;
  if (ck->ckid == FOURCC_RIFF || ck->ckid == FOURCC_LIST) {
    if (mmioRead(h, head, 4) != 4) return false;
    ck->fccType = GetLE32(head);
  }
  return true;
}

// Bodies are padded to an even length. cksize 5 at data offset 20 ends at 26, and cksize 6 also
// ends at 26.
std::int64_t ChunkEnd(const MMCKINFO& ck) {
  return ck.dwDataOffset + static_cast<std::int64_t>(ck.cksize) + (ck.cksize & 1);
}

}  // namespace

bool mmioParseName(const char* szFileName, std::string& FullName) {
  if (szFileName == nullptr || *szFileName == '\0') return false;
  try {
    // absolute() prefixes the current directory to a relative name, and lexically_normal folds "."
    // and ".." without touching the disk. A filesystem exception becomes false.
    FullName = std::filesystem::absolute(std::filesystem::path(szFileName)).lexically_normal().string();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

HMMIO mmioOpen(const char* szFileName, MMIOINFO* lpmmioinfo, DWORD dwOpenFlags) {
  // The no-open modes are tested in this order, so PARSE wins over EXIST, and EXIST over DELETE,
  // when several are set.
  if ((dwOpenFlags & MMIO_PARSE) != 0) {
    std::string full;
    return mmioParseName(szFileName, full) ? MMIO_DONE : nullptr;
  }
  if ((dwOpenFlags & MMIO_EXIST) != 0) {
    return IsRegularFile(szFileName) ? MMIO_DONE : nullptr;
  }
  if ((dwOpenFlags & MMIO_DELETE) != 0) {
    return szFileName != nullptr && *szFileName != '\0' && ::unlink(szFileName) == 0 ? MMIO_DONE : nullptr;
  }
  // Memory is selected only through fccIOProc, and the name is then ignored.
  if (lpmmioinfo != nullptr && lpmmioinfo->fccIOProc == FOURCC_MEM) return OpenMemory(lpmmioinfo, dwOpenFlags);
  return OpenFile(szFileName, lpmmioinfo, dwOpenFlags);
}

MMRESULT mmioClose(HMMIO hmmio, UINT) {
  if (!IsHandle(hmmio)) return MMSYSERR_INVALHANDLE;
  MMRESULT result = MMSYSERR_NOERROR;
  // Memory handles own nothing, so only file handles flush and close.
  if (!hmmio->memory) {
    if (!FlushBuffer(hmmio)) result = MMIOERR_CANNOTWRITE;
    // The descriptor is closed even after a failed flush, and a flush error takes precedence over
    // a close error in the result.
    if (::close(hmmio->fd) != 0 && result == MMSYSERR_NOERROR) result = MMIOERR_CANNOTCLOSE;
  }
  delete hmmio;
  return result;
}

std::int64_t mmioRead(HMMIO hmmio, void* pch, std::int64_t cch) {
  if (!IsHandle(hmmio) || cch < 0 || (pch == nullptr && cch > 0)) return -1;
  auto* out = static_cast<std::uint8_t*>(pch);
  HMMIO h = hmmio;
  std::int64_t total = 0;
  if (h->memory) {
    // When pos is past size the difference is negative and clamps to 0, so a read beyond the end
    // returns 0 rather than an error.
    const std::int64_t n = std::clamp<std::int64_t>(h->size - h->pos, 0, cch);
    if (n > 0) std::memcpy(out, h->mem + h->pos, static_cast<size_t>(n));
    h->pos += n;
    return n;
  }
  const std::int64_t cap = static_cast<std::int64_t>(h->buf.size());
  // Reads stop at the logical size, even if the file on disk has grown since.
  while (total < cch && h->pos < h->size) {
    const std::int64_t want = std::min(cch - total, h->size - h->pos);
    // An unbuffered handle (buffer size 0) reads straight into the caller's memory.
    if (cap == 0) {
      std::int64_t got = 0;
      if (!PReadAll(h->fd, out + total, want, h->pos, got)) return -1;
      if (got == 0) break;
      h->pos += got;
      total += got;
      continue;
    }
    std::int64_t off = h->pos - h->bufStart;
    // pos is outside the window. A dirty window must be written first because the refill would
    // overwrite it; the window then restarts at pos with a full-capacity read.
    if (off < 0 || off >= h->bufValid) {
      if (!FlushBuffer(h)) return -1;
      std::int64_t got = 0;
      h->bufStart = h->pos;
      h->bufValid = 0;
      if (!PReadAll(h->fd, h->buf.data(), cap, h->pos, got)) return -1;
      h->bufValid = got;
      if (got == 0) break;
      off = 0;
    }
    // Example: window at 1000 with 8192 valid bytes, pos 9000, want 500. off is 8000 and k =
    // min(500, 192) = 192; the next turn refills the window at 9192.
    const std::int64_t k = std::min(want, h->bufValid - off);
    std::memcpy(out + total, h->buf.data() + off, static_cast<size_t>(k));
    h->pos += k;
    total += k;
  }
  return total;
}

std::int64_t mmioWrite(HMMIO hmmio, const void* pch, std::int64_t cch) {
  if (!IsHandle(hmmio) || hmmio->memory || !hmmio->writable || cch < 0 || (pch == nullptr && cch > 0)) return -1;
  const auto* in = static_cast<const std::uint8_t*>(pch);
  HMMIO h = hmmio;
  const std::int64_t cap = static_cast<std::int64_t>(h->buf.size());
  if (cap == 0) {
    std::int64_t done = 0;
    // A partial unbuffered write still advances pos and size by what reached the file and returns
    // that count; -1 only when nothing was written.
    if (!PWriteAll(h->fd, in, cch, h->pos, done)) {
      h->pos += done;
      h->size = std::max(h->size, h->pos);
      return done > 0 ? done : -1;
    }
    h->pos += cch;
    h->size = std::max(h->size, h->pos);
    return cch;
  }
  std::int64_t total = 0;
  while (total < cch) {
    std::int64_t off = h->pos - h->bufStart;
    // The window only grows contiguously. A write past its valid end (off > bufValid) would leave
    // a gap of unknown bytes, and off == cap leaves no room, so both flush and restart the window
    // at pos.
    if (off < 0 || off > h->bufValid || off >= cap) {
      // A failed flush reports the bytes already copied in this call, or -1 if none were.
      if (!FlushBuffer(h)) return total > 0 ? total : -1;
      h->bufStart = h->pos;
      h->bufValid = 0;
      off = 0;
    }
    const std::int64_t k = std::min(cch - total, cap - off);
    std::memcpy(h->buf.data() + off, in + total, static_cast<size_t>(k));
    h->bufDirty = true;
    // bufValid grows only when the write runs past it, so overwriting the middle of read-ahead
    // bytes keeps the bytes after it valid.
    h->bufValid = std::max(h->bufValid, off + k);
    h->pos += k;
    total += k;
    h->size = std::max(h->size, h->pos);
  }
  return total;
}

std::int64_t mmioSeek(HMMIO hmmio, std::int64_t lOffset, int iOrigin) {
  if (!IsHandle(hmmio)) return -1;
  std::int64_t base = 0;
  switch (iOrigin) {
    case MMIO_SEEK_SET: base = 0; break;
    case MMIO_SEEK_CUR: base = hmmio->pos; break;
    case MMIO_SEEK_END: base = hmmio->size; break;
    default: return -1;
  }
  // Rejects a sum that would overflow int64 or be negative; any non-negative position is allowed.
  // Example: SEEK_END with size 100 fails for offset -120 and gives 120 for offset 20.
  if ((lOffset > 0 && base > INT64_MAX - lOffset) || base + lOffset < 0) return -1;
  hmmio->pos = base + lOffset;
  return hmmio->pos;
}

MMRESULT mmioSetBuffer(HMMIO hmmio, char* pchBuffer, std::int64_t cchBuffer, UINT) {
  if (!IsHandle(hmmio)) return MMSYSERR_INVALHANDLE;
  if (pchBuffer != nullptr || cchBuffer < 0) return MMSYSERR_INVALPARAM;
  if (hmmio->memory) return MMSYSERR_NOERROR;
  // Flushing must come first because the swap discards the old buffer's bytes.
  if (!FlushBuffer(hmmio)) return MMIOERR_CANNOTWRITE;
  try {
    // Allocating into a fresh vector and swapping leaves the old buffer in place if allocation
    // throws; length_error covers sizes beyond the vector's limit.
    std::vector<std::uint8_t> fresh(static_cast<size_t>(cchBuffer));
    hmmio->buf.swap(fresh);
  } catch (const std::bad_alloc&) {
    return MMIOERR_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return MMIOERR_OUTOFMEMORY;
  }
  // An empty window placed at pos makes the next read refill from disk.
  hmmio->bufStart = hmmio->pos;
  hmmio->bufValid = 0;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioGetInfo(HMMIO hmmio, MMIOINFO* lpmmioinfo, UINT) {
  if (!IsHandle(hmmio)) return MMSYSERR_INVALHANDLE;
  if (lpmmioinfo == nullptr) return MMSYSERR_INVALPARAM;
  lpmmioinfo->dwFlags = hmmio->flags | (hmmio->bufDirty ? MMIO_DIRTY : 0);
  lpmmioinfo->fccIOProc = hmmio->memory ? FOURCC_MEM : FOURCC_DOS;
  lpmmioinfo->wErrorRet = MMSYSERR_NOERROR;
  if (hmmio->memory) {
    // MMIOINFO holds a non-const pointer, but the handle itself never writes through it.
    lpmmioinfo->pchBuffer = reinterpret_cast<char*>(const_cast<std::uint8_t*>(hmmio->mem));
    lpmmioinfo->cchBuffer = hmmio->size;
  } else {
    lpmmioinfo->pchBuffer = reinterpret_cast<char*>(hmmio->buf.data());
    lpmmioinfo->cchBuffer = static_cast<std::int64_t>(hmmio->buf.size());
  }
  lpmmioinfo->lDiskOffset = hmmio->pos;
  lpmmioinfo->lBufOffset = hmmio->memory ? 0 : hmmio->bufStart;
  lpmmioinfo->hmmio = hmmio;
  return MMSYSERR_NOERROR;
}

TFileState mmioFileState(HMMIO hmmio) {
  // Memory handles have no descriptor, so they get the default-constructed state.
  return IsHandle(hmmio) && !hmmio->memory ? FileStateOfDescriptor(hmmio->fd) : TFileState{};
}

HMMIO mmioOpenAlike(HMMIO hmmio) {
  if (!IsHandle(hmmio) || hmmio->memory) return nullptr;
  // The duplicate refers to the same open file with close-on-exec set. Because all I/O goes
  // through pread at explicit offsets, the two handles never move each other's position.
  const int fd = ::fcntl(hmmio->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return AdoptDescriptor(fd, nullptr, MMIO_READ, false);
}

MMRESULT mmioReadAnew(HMMIO hmmio) {
  // A writable handle is refused because dropping its window could discard dirty bytes.
  if (!IsHandle(hmmio) || hmmio->memory || hmmio->writable) return MMSYSERR_INVALHANDLE;
  struct stat st {};
  if (::fstat(hmmio->fd, &st) != 0) return MMIOERR_CANNOTREAD;
  hmmio->size = st.st_size;
  // Only the window is emptied; the buffer's memory stays allocated.
  hmmio->bufStart = hmmio->bufValid = 0;
  hmmio->pos = 0;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioFlush(HMMIO hmmio, UINT) {
  if (!IsHandle(hmmio)) return MMSYSERR_INVALHANDLE;
  if (hmmio->memory) return MMSYSERR_NOERROR;
  return FlushBuffer(hmmio) ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

MMRESULT mmioDescend(HMMIO hmmio, MMCKINFO* lpck, const MMCKINFO* lpckParent, UINT wFlags) {
  if (!IsHandle(hmmio) || lpck == nullptr) return MMSYSERR_INVALPARAM;
  // Remembered so that every failure path puts the position back.
  const std::int64_t start = hmmio->pos;
  const FOURCC wantId = lpck->ckid;
  const FOURCC wantType = lpck->fccType;
  auto notFound = [&]() {
    hmmio->pos = start;
    return MMIOERR_CHUNKNOTFOUND;
  };
  MMCKINFO ck;
  // Without a find flag the chunk at pos is taken as it is; FINDRIFF only adds a check on its id
  // and form type.
  if ((wFlags & (MMIO_FINDCHUNK | MMIO_FINDLIST)) == 0) {
    if (!ReadHeader(hmmio, &ck)) return notFound();
    if ((wFlags & MMIO_FINDRIFF) != 0 && (ck.ckid != FOURCC_RIFF || ck.fccType != wantType)) return notFound();
    *lpck = ck;
    return MMSYSERR_NOERROR;
  }
  // The search stays within the parent's body, dwDataOffset + cksize. Without a parent it runs
  // until a header read fails at the end of the file.
  const std::int64_t limit =
      lpckParent != nullptr ? lpckParent->dwDataOffset + static_cast<std::int64_t>(lpckParent->cksize) : INT64_MAX;
  for (;;) {
    // A header needs 8 bytes, so the search stops once no whole header fits before limit.
    if (hmmio->pos + 8 > limit || !ReadHeader(hmmio, &ck)) return notFound();
    // FINDLIST compares both the id and the form type, while FINDCHUNK compares only the id.
    const bool found = (wFlags & MMIO_FINDLIST) != 0 ? ck.ckid == FOURCC_LIST && ck.fccType == wantType
                                                     : ck.ckid == wantId;
    if (found) {
      *lpck = ck;
      return MMSYSERR_NOERROR;
    }
    // Skipping through ChunkEnd steps over the pad byte after an odd body.
    hmmio->pos = ChunkEnd(ck);
  }
}

MMRESULT mmioAscend(HMMIO hmmio, MMCKINFO* lpck, UINT) {
  if (!IsHandle(hmmio) || lpck == nullptr) return MMSYSERR_INVALPARAM;
  // Only chunks marked dirty by mmioCreateChunk get their size written; any other chunk is simply
  // skipped.
  if ((lpck->dwFlags & MMIO_DIRTY) != 0) {
    const std::int64_t end = hmmio->pos;
    // Example: body at 12 and pos 25 give size 13. The size is written at offset 8, then one pad
    // byte at 25 makes the chunk end at 26.
    const std::int64_t size = end - lpck->dwDataOffset;
    // A data offset below 4 would place the size field before the start of the file.
    if (size < 0 || size > MMIO_MAXCHUNKSIZE || lpck->dwDataOffset < 4) return MMIOERR_CANNOTWRITE;
    std::uint8_t field[4];
    PutLE32(field, static_cast<DWORD>(size));
    // The size field occupies the 4 bytes just before the body.
    hmmio->pos = lpck->dwDataOffset - 4;
    if (mmioWrite(hmmio, field, 4) != 4) {
      hmmio->pos = end;
      return MMIOERR_CANNOTWRITE;
    }
    hmmio->pos = end;
    if ((size & 1) != 0) {
      const std::uint8_t pad = 0;
      if (mmioWrite(hmmio, &pad, 1) != 1) return MMIOERR_CANNOTWRITE;
    }
    lpck->cksize = static_cast<DWORD>(size);
    lpck->dwFlags &= ~MMIO_DIRTY;
  }
  // For a dirty chunk this lands just after the pad byte already written; for a clean one it jumps
  // past the body and the pad.
  hmmio->pos = ChunkEnd(*lpck);
  return MMSYSERR_NOERROR;
}

MMRESULT mmioCreateChunk(HMMIO hmmio, MMCKINFO* lpck, UINT wFlags) {
  if (!IsHandle(hmmio) || lpck == nullptr) return MMSYSERR_INVALPARAM;
  // The flag overwrites the caller's ckid. When both flags are set LIST wins, because it is
  // applied last.
  if ((wFlags & MMIO_CREATERIFF) != 0) lpck->ckid = FOURCC_RIFF;
  if ((wFlags & MMIO_CREATELIST) != 0) lpck->ckid = FOURCC_LIST;
  const bool hasType = (wFlags & (MMIO_CREATERIFF | MMIO_CREATELIST)) != 0;
  std::uint8_t head[12];
  PutLE32(head, lpck->ckid);
  // The caller's cksize serves as a placeholder, which mmioAscend replaces with the real size.
  PutLE32(head + 4, lpck->cksize);
  PutLE32(head + 8, lpck->fccType);
  const std::int64_t start = hmmio->pos;
  const std::int64_t n = hasType ? 12 : 8;
  if (mmioWrite(hmmio, head, n) != n) {
    hmmio->pos = start;
    return MMIOERR_CANNOTWRITE;
  }
  // dwDataOffset is start + 8 for every kind, so for RIFF and LIST the form type is counted in the
  // size that mmioAscend writes.
  lpck->dwDataOffset = start + 8;
  lpck->dwFlags = MMIO_DIRTY;
  return MMSYSERR_NOERROR;
}

FOURCC mmioStringToFOURCC(const char* sz, UINT uFlags) {
  char c[4] = {' ', ' ', ' ', ' '};
  // Stops at the terminator or after four characters, and a null sz gives four blanks. Example:
  // "wav" with MMIO_TOUPPER gives "WAV ".
  for (int i = 0; i < 4 && sz != nullptr && sz[i] != '\0'; ++i) {
    c[i] = sz[i];
    if ((uFlags & MMIO_TOUPPER) != 0 && c[i] >= 'a' && c[i] <= 'z') c[i] = static_cast<char>(c[i] - 'a' + 'A');
  }
  return mmioFOURCC(c[0], c[1], c[2], c[3]);
}
