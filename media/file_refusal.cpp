/*
 * Builds the texts with which a file is refused. Reasons come from stat, lstat and a trial open of
 * the name, or from a format's tag and channel count, and FileRefusalText joins the bare file name
 * to one of them.
 */
#include "media/file_refusal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "media/wave_io.h"

namespace {

constexpr WORD kFloatTag = 0x0003;
constexpr WORD kALawTag = 0x0006;
constexpr WORD kMuLawTag = 0x0007;
constexpr WORD kMsAdpcmTag = 0x0002;
constexpr WORD kImaAdpcmTag = 0x0011;
constexpr WORD kMpegTag = 0x0050;
constexpr WORD kMpegLayer3Tag = 0x0055;

// The system's text for Error, starting in lower case as the middle of a sentence does.
std::string SystemReason(int Error) {
  std::string Text = std::generic_category().message(Error);
  // Only the first letter is lowered, so the text reads on after "can't be read: ".
  if (!Text.empty()) Text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(Text[0])));
  return Text;
}

// A refusal names the file as the user picked it in the folder: without the folder.
std::string ShownName(const std::string& Name) { return std::filesystem::path(Name).filename().string(); }

}  // namespace

std::string FileRefusalText(const std::string& Name, const std::string& Reason) {
  // "/music/song.wav" with reason "has no samples " gives "song.wav: has no samples."; a reason
  // already ending in a full stop gets none added.
  std::string Text = ShownName(Name) + ": " + Reason;
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text.back() == '.' ? Text : Text + ".";
}

bool IsRefusalOf(const std::string& Text, const std::string& Name) {
  // rfind from position 0 can only match at the start, which makes this a prefix test.
  return Text.rfind(ShownName(Name) + ": ", 0) == 0;
}

bool NameIsOnDisk(const std::string& Name) {
  struct stat Entry{};
  // lstat looks at the entry itself, not at where a link points.
  return !Name.empty() && ::lstat(Name.c_str(), &Entry) == 0;
}

std::string UnreadableFileReason(const std::string& Name) {
  struct stat Target{};
  if (::stat(Name.c_str(), &Target) != 0) {
    const int Error = errno;
    // stat follows links, so a missing target whose name lstat still finds is a dangling link.
    if (Error == ENOENT) return NameIsOnDisk(Name) ? "is a link to nothing" : "doesn't exist";
    return "can't be read: " + SystemReason(Error);
  }
  if (S_ISDIR(Target.st_mode)) return "is a folder";
  if (!S_ISREG(Target.st_mode)) return "is not a file but a pipe or a device";
  // The trial open checks read permission, O_NONBLOCK keeps it from waiting, and the descriptor is
  // closed at once.
  const int Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) return "can't be read: " + SystemReason(errno);
  ::close(Fd);
  return {};
}

std::string NoAudioReason(const std::string& Name) {
  const std::string Reason = UnreadableFileReason(Name);
  return Reason.empty() ? kNoSamplesReason : Reason;
}

std::string SampleKindInWords(const WAVEFORMATEX& Format) {
  const WORD Tag = SampleFormatTag(&Format);
  const std::string Bits = std::to_string(Format.wBitsPerSample) + "-bit";
  switch (Tag) {
    case WAVE_FORMAT_PCM: return Bits;
    case kFloatTag: return Bits + " float";
    case kALawTag: return "A-law";
    case kMuLawTag: return "mu-law";
    case kMsAdpcmTag:
    case kImaAdpcmTag: return "ADPCM";
    case kMpegTag:
    case kMpegLayer3Tag: return "MPEG";
    // Unknown tags show as their decimal number.
    default: return "format " + std::to_string(Tag);
  }
}

std::string ChannelsInWords(int Channels) {
  static const char* const Words[] = {"no channels", "mono", "stereo", "three channels", "four channels",
                                      "five channels", "six channels", "seven channels", "eight channels"};
  // Counts 0 to 8 come from the table; negative counts and counts of 9 or more show as digits, so
  // 9 gives "9 channels".
  if (Channels >= 0 && Channels < static_cast<int>(std::size(Words))) return Words[Channels];
  return std::to_string(Channels) + " channels";
}
