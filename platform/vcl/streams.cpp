/*
 * Implements the stream classes. TStream builds its checked reads and writes, position, size and
 * copy only from the virtual Read, Write and Seek, so a subclass supplies just those. TFileStream
 * wraps a POSIX descriptor, splits large transfers into chunks and retries interrupted calls.
 * TMemoryStream keeps a byte vector with a position that may lie past its end. Saving to a file
 * goes through ReplaceFileContents, and failures become the library's exception types carrying the
 * system's message text.
 */
#include "platform/vcl/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/vcl/exceptions.h"
#include "platform/win/file_replace.h"
#include "platform/win/regular_file.h"

namespace {

// One system call moves at most this much, whatever the count asked for.
constexpr std::int64_t kChunk = 1 << 30;
// Size of the staging buffer CopyFrom moves data through on each step.
constexpr std::int64_t kCopyBuffer = 0xF000;

// Turns an errno value into the text appended to exception messages.
std::string SystemText(int error) { return std::generic_category().message(error); }

// Moves Count bytes through Move (a read or a write of up to a chunk at an offset into the
// caller's buffer), again when a signal interrupts it; stops at the end of the file or at
// an error. Answers the bytes moved.
template <class MoveChunk>
std::int64_t MoveInChunks(std::int64_t Count, MoveChunk Move) {
  std::int64_t done = 0;
  while (done < Count) {
    // A 3 GiB request goes as three 1 GiB calls, or more calls when any call moves less than
    // asked.
    const ssize_t n = Move(done, static_cast<std::size_t>(std::min(Count - done, kChunk)));
    if (n < 0 && errno == EINTR) continue;
    // A zero (end of file) or a real error stops the loop with a short count, which ReadBuffer and
    // WriteBuffer turn into exceptions.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

// By default resizing does nothing, for streams that cannot change size.
void TStream::SetSize(std::int64_t) {}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
  // A count of 0 succeeds without calling Read; a negative count throws.
  if (Count < 0 || (Count != 0 && Read(Buffer, Count) != Count)) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
  if (Count < 0 || (Count != 0 && Write(Buffer, Count) != Count)) throw EWriteError("Stream write error");
}

std::int64_t TStream::GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }

void TStream::SetPosition(std::int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }

// Measured by seeking to the end and then back to the saved position, so the position is unchanged
// afterwards.
std::int64_t TStream::GetSize() {
  std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

std::int64_t TStream::CopyFrom(TStream* Source, std::int64_t Count) {
  // Count 0 rewinds Source and copies all of it. If Source holds less than Count, ReadBuffer
  // throws part way, after the earlier blocks have already been written.
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->GetSize();
  }
  // Clamped to at least one byte so the buffer exists even for Count 0 or below; a negative Count
  // skips the loop and is returned unchanged.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::clamp<std::int64_t>(Count, 1, kCopyBuffer)));
  for (std::int64_t left = Count; left > 0;) {
    std::int64_t n = std::min<std::int64_t>(left, kCopyBuffer);
    Source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return Count;
}

TFileStream::TFileStream(const std::string& FileName, unsigned Mode) : fileName_(FileName) {
  // fmCreate sets every bit of 0xFF00, so it is tested as a whole mask. Otherwise the low two bits
  // pick the access, and 3 falls to read-only.
  const bool create = (Mode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (Mode & 3) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  // A file stream reads and seeks: a folder, a FIFO or a device is refused before it
  // could block.
  fd_ = OpenRegularFile(FileName.c_str(), flags);
  // errno is captured at once, before building the message strings could change it.
  const int error = fd_ < 0 ? errno : 0;
  if (error) {
    if (create) throw EFCreateError("Cannot create file \"" + FileName + "\". " + SystemText(error));
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + SystemText(error));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
  auto* out = static_cast<char*>(Buffer);
  return MoveInChunks(Count, [&](std::int64_t At, std::size_t N) { return ::read(fd_, out + At, N); });
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
  const auto* in = static_cast<const char*>(Buffer);
  return MoveInChunks(Count, [&](std::int64_t At, std::size_t N) { return ::write(fd_, in + At, N); });
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  return ::lseek(fd_, Offset, whence);
}

void TFileStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0 || ::ftruncate(fd_, NewSize) != 0)
    throw EStreamError("Cannot change the size of \"" + fileName_ + "\". " + SystemText(NewSize < 0 ? EINVAL : errno));
  // Reached only after a successful truncate.
  Seek(NewSize, TSeekOrigin::soBeginning);
}

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  const auto size = static_cast<std::int64_t>(data_.size());
  // A position before the start, or at or past the end, reads nothing.
  if (Count <= 0 || pos_ < 0 || pos_ >= size) return 0;
  std::int64_t n = std::min(Count, size - pos_);
  std::memcpy(Buffer, data_.data() + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  std::int64_t end = 0;
  // When pos_ + Count would overflow the write is refused with 0.
  if (Count <= 0 || pos_ < 0 || __builtin_add_overflow(pos_, Count, &end)) return 0;
  try {
    // A growing resize zero-fills, so a gap left by seeking past the end reads back as zeros.
    if (end > static_cast<std::int64_t>(data_.size())) data_.resize(static_cast<std::size_t>(end));
  } catch (const std::exception&) {
    return 0;  // WriteBuffer turns this into "Stream write error".
  }
  std::memcpy(data_.data() + pos_, Buffer, static_cast<std::size_t>(Count));
  pos_ = end;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                      : Origin == TSeekOrigin::soCurrent ? pos_
                                                          : static_cast<std::int64_t>(data_.size());
  std::int64_t target = 0;
  // On overflow the position stays as it was and the answer is -1.
  if (__builtin_add_overflow(base, Offset, &target)) return -1;
  // Past the end is allowed (a later write fills the gap with zeros); before the start
  // reads and writes nothing.
  pos_ = target;
  return pos_;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  try {
    // A negative size is routed into the same exception as a failed allocation.
    if (NewSize < 0) throw std::length_error("negative size");
    data_.resize(static_cast<std::size_t>(NewSize));
  } catch (const std::exception&) {
    throw EStreamError("Out of memory while expanding memory stream");
  }
  // The position is clamped to the new size: position 100 with size 40 becomes 40.
  pos_ = std::min(pos_, NewSize);
}

void TMemoryStream::Clear() {
  data_.clear();
  // Releases the capacity too, not only the bytes.
  data_.shrink_to_fit();
  pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead);
  std::int64_t size = file.GetSize();
  // SetSize first gives data_ room for the whole file.
  SetSize(size);
  file.ReadBuffer(data_.data(), size);
  pos_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  // The view lets the bytes be written without being copied first.
  std::string_view bytes(reinterpret_cast<const char*>(data_.data()), data_.size());
  if (int error = ReplaceFileContents(FileName, bytes); error != 0)
    throw EFCreateError("Cannot create file \"" + FileName + "\". " + SystemText(error));
}
