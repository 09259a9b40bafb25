#pragma once
// Streams of the class library: the abstract stream with its checked reads and writes,
// a file stream and a memory stream. Sizes and positions are 64-bit.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/component.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  std::string ClassName() const override { return "TStream"; }
  // Bytes actually read / written (0 at the end or on failure).
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
  virtual void SetSize(std::int64_t NewSize);

  // Exactly Count bytes or EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* Buffer, std::int64_t Count);
  void WriteBuffer(const void* Buffer, std::int64_t Count);
  std::int64_t GetPosition();
  void SetPosition(std::int64_t Pos);
  std::int64_t GetSize();
  // Count 0 copies all of Source from its start.
  std::int64_t CopyFrom(TStream* Source, std::int64_t Count);
};

// Open modes of TFileStream.
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmCreate = 0xFF00;

class TFileStream : public TStream {
 public:
  // Raises EFOpenError "Cannot open file \"<name>\". <system text>" or EFCreateError
  // "Cannot create file \"<name>\". <system text>"; a folder does not open.
  TFileStream(const std::string& FileName, unsigned Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  std::string ClassName() const override { return "TFileStream"; }
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  // Truncates or extends the file and moves to its new end; EStreamError on failure.
  void SetSize(std::int64_t NewSize) override;
  const std::string& GetFileName() const { return fileName_; }

 private:
  std::string fileName_;
  int fd_ = -1;
};

class TMemoryStream : public TStream {
 public:
  std::string ClassName() const override { return "TMemoryStream"; }
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;
  // Seeking past the end is allowed: a write there fills the gap with zeros. SetSize raises
  // EStreamError "Out of memory while expanding memory stream" when memory is short.
  void Clear();
  void* Memory() { return data_.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return data_; }
  // The whole file; the position goes to 0.
  void LoadFromFile(const std::string& FileName);
  // Replaces the file atomically (a reader never sees it half written); EFCreateError on failure.
  void SaveToFile(const std::string& FileName);

 private:
  std::vector<std::uint8_t> data_;
  std::int64_t pos_ = 0;
};
