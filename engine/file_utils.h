#pragma once
// File and disk queries. Any thread.

#include <cstdint>
#include <string>

// Add = 1: appends a separator ('/') unless the path already ends in one; any other
// value removes one trailing separator. Both '/' and '\' count as separators. An empty
// path stays empty.
std::string AdjustTrailingBackslash(const std::string& Path, int Add);

// The size of the file in bytes (0 for a folder), or -1 when nothing has that name.
std::int64_t GetFileSizeByName(const std::string& FileName);

// Free bytes available to the caller and total bytes of the disk holding FileName's
// folder (the current folder for a bare name). On failure Free is 0, Total 1, and the
// result false.
bool GetDiskSpace(const std::string& FileName, std::int64_t& Free, std::int64_t& Total);
// False when GetDiskSpace fails, else Free >= Bytes.
bool HasFreeDiskSpace(const std::string& FileName, std::int64_t Bytes);
