/*
 * Holds the table of supported tags and the rules for their records. AcmFormatValid checks a
 * caller's record tag by tag, and AcmStandardFormat builds the record for a given tag, rate,
 * channels and bits. AcmStandardFormats lists those records over fixed rate sets. For both ADPCM
 * tags, the standard block size comes from StandardBlockAlign, and the sample counts come from
 * MaxImaSamples and MaxMsAdpcmSamples, so generated records fall within the limits that validation
 * checks.
 */
#include "platform/acm/format_tags.h"

#include <cstdio>
#include <cstring>

#include "platform/acm/msacm.h"

namespace {

constexpr WORD kStandardCoefCount = 7;
// The MS ADPCM record carries its coefficient table after the base record: 7 pairs of two 16-bit
// values add 4 * 7 = 28 bytes.
constexpr DWORD kMsAdpcmFormatSize = sizeof(MSADPCMWAVEFORMAT) + 4 * kStandardCoefCount;

// Each entry holds the tag, its name, a codec's fixed bits per sample (0 for PCM, whose bits
// vary), the record size, and whether it is a converter or a codec. Table order fixes the tag
// indices the API reports.
constexpr AcmTagInfo kTags[] = {
    {WAVE_FORMAT_PCM, "PCM", 0, sizeof(WAVEFORMATEX), ACMDRIVERDETAILS_SUPPORTF_CONVERTER},
    {WAVE_FORMAT_MS_ADPCM, "Microsoft ADPCM", 4, kMsAdpcmFormatSize, ACMDRIVERDETAILS_SUPPORTF_CODEC},
    {WAVE_FORMAT_IMA_ADPCM, "IMA ADPCM", 4, sizeof(IMAADPCMWAVEFORMAT), ACMDRIVERDETAILS_SUPPORTF_CODEC},
    {WAVE_FORMAT_ALAW, "CCITT A-Law", 8, sizeof(WAVEFORMATEX), ACMDRIVERDETAILS_SUPPORTF_CODEC},
    {WAVE_FORMAT_MULAW, "CCITT mu-Law", 8, sizeof(WAVEFORMATEX), ACMDRIVERDETAILS_SUPPORTF_CODEC},
};

// Standard formats stop at 48000 Hz for codecs and at 96000 Hz for PCM.
constexpr DWORD kCodecRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr DWORD kPcmRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
constexpr std::int16_t kStandardCoefs[kStandardCoefCount][2] = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

constexpr DWORD kMinRate = 1000;
constexpr DWORD kMaxRate = 384000;

// Reads a 16-bit field of the extended record by byte offset with memcpy, so no alignment of the
// larger record type is assumed.
WORD ReadWord(const WAVEFORMATEX& Format, std::size_t Offset) {
  WORD Value;
  std::memcpy(&Value, reinterpret_cast<const BYTE*>(&Format) + Offset, sizeof Value);
  return Value;
}

// Samples per channel a block of BlockAlign bytes can hold.
std::uint32_t MaxImaSamples(WORD BlockAlign, WORD Channels) {
  // Each channel's 4 header bytes give one sample, and every other byte holds two 4-bit samples.
  // For example, 512 bytes mono gives (512 - 4) * 8 / 4 + 1 = 1017.
  return (BlockAlign - 4u * Channels) * 8u / (4u * Channels) + 1u;
}
std::uint32_t MaxMsAdpcmSamples(WORD BlockAlign, WORD Channels) {
  // Each channel reserves 7 bytes that count as two samples, and the rest give two samples per
  // byte across the channels. For example, 512 bytes mono gives (512 - 7) * 2 + 2 = 1012.
  return (BlockAlign - 7u * Channels) * 2u / Channels + 2u;
}

// The block size the codecs use by default: 256 bytes per channel up to 11025 Hz,
// doubled for each doubling of the rate above it.
WORD StandardBlockAlign(DWORD Rate, WORD Channels) {
  DWORD Scale = 1;
  while (Scale < 8 && Rate >= 22050u * Scale) Scale *= 2;
  return static_cast<WORD>(256u * Channels * Scale);
}

DWORD BlockByteRate(DWORD Rate, WORD BlockAlign, std::uint32_t SamplesPerBlock) {
  // Rounds to the nearest byte: 44100 Hz with 2048-byte blocks of 2041 samples gives 44251.
  return static_cast<DWORD>((static_cast<std::uint64_t>(Rate) * BlockAlign + SamplesPerBlock / 2) / SamplesPerBlock);
}

// An ADPCM record at the codec's standard block size for F's rate and channels: the
// samples a block holds (as MaxSamples counts them), ExtraBytes after the base record and
// the byte rate these give.
template <class Record>
Record StandardBlockFormat(const WAVEFORMATEX& F, WORD ExtraBytes, std::uint32_t (*MaxSamples)(WORD, WORD)) {
  Record R{};
  R.wfx = F;
  R.wfx.nBlockAlign = StandardBlockAlign(F.nSamplesPerSec, F.nChannels);
  R.wfx.cbSize = ExtraBytes;
  R.wSamplesPerBlock = static_cast<WORD>(MaxSamples(R.wfx.nBlockAlign, F.nChannels));
  R.wfx.nAvgBytesPerSec = BlockByteRate(F.nSamplesPerSec, R.wfx.nBlockAlign, R.wSamplesPerBlock);
  return R;
}

}  // namespace

std::span<const AcmTagInfo> AcmTags() { return kTags; }

const AcmTagInfo* FindAcmTag(WORD Tag) {
  for (const auto& Info : kTags)
    if (Info.Tag == Tag) return &Info;
  return nullptr;
}

std::uint32_t AcmFormatSize(const WAVEFORMATEX& Format) {
  // A PCM record is always the base size whatever cbSize says; other tags add cbSize bytes.
  return Format.wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + Format.cbSize;
}

bool AcmFormatValid(const WAVEFORMATEX& F) {
  const AcmTagInfo* Info = FindAcmTag(F.wFormatTag);
  if (!Info || F.nChannels < 1 || F.nChannels > 2 || F.nSamplesPerSec < kMinRate || F.nSamplesPerSec > kMaxRate)
    return false;
  switch (F.wFormatTag) {
    case WAVE_FORMAT_PCM:
      return (F.wBitsPerSample == 8 || F.wBitsPerSample == 16) &&
             F.nBlockAlign == F.nChannels * F.wBitsPerSample / 8;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      return F.wBitsPerSample == 8 && F.nBlockAlign == F.nChannels;
    case WAVE_FORMAT_IMA_ADPCM: {
      if (F.wBitsPerSample != 4 || F.cbSize < 2) return false;
      // The block must hold more than every channel's 4-byte header and be a whole number of
      // 4-byte words per channel.
      if (F.nBlockAlign <= 4u * F.nChannels || F.nBlockAlign % (4u * F.nChannels) != 0) return false;
      const WORD Samples = ReadWord(F, offsetof(IMAADPCMWAVEFORMAT, wSamplesPerBlock));
      return Samples >= 1 && Samples <= MaxImaSamples(F.nBlockAlign, F.nChannels);
    }
    case WAVE_FORMAT_MS_ADPCM: {
      if (F.wBitsPerSample != 4 || F.cbSize < 4 || F.nBlockAlign < 7u * F.nChannels) return false;
      const WORD Samples = ReadWord(F, offsetof(MSADPCMWAVEFORMAT, wSamplesPerBlock));
      const WORD Coefs = ReadWord(F, offsetof(MSADPCMWAVEFORMAT, wNumCoef));
      // cbSize must cover the 4 bytes of wSamplesPerBlock and wNumCoef plus 4 bytes per
      // coefficient pair, so the declared table lies inside the record.
      return Samples >= 2 && Samples <= MaxMsAdpcmSamples(F.nBlockAlign, F.nChannels) && Coefs >= 1 &&
             Coefs <= 256 && F.cbSize >= 4u + 4u * Coefs;
    }
  }
  return false;
}

bool AcmStandardFormat(WORD Tag, DWORD Rate, WORD Channels, WORD Bits, std::vector<BYTE>& Out) {
  const AcmTagInfo* Info = FindAcmTag(Tag);
  if (!Info || Channels < 1 || Channels > 2 || Rate < kMinRate || Rate > kMaxRate) return false;
  WAVEFORMATEX F{};
  F.wFormatTag = Tag;
  F.nChannels = Channels;
  F.nSamplesPerSec = Rate;
  // Only PCM takes its bits from the argument; codecs use their fixed bits from the table.
  F.wBitsPerSample = Tag == WAVE_FORMAT_PCM ? Bits : Info->Bits;
  if (Tag == WAVE_FORMAT_PCM && Bits != 8 && Bits != 16) return false;
  // Out is sized to the tag's whole record and zeroed, so anything not set below is zero.
  Out.assign(Info->FormatSize, 0);
  switch (Tag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      F.nBlockAlign = static_cast<WORD>(Channels * F.wBitsPerSample / 8);
      F.nAvgBytesPerSec = Rate * F.nBlockAlign;
      std::memcpy(Out.data(), &F, sizeof F);
      return true;
    case WAVE_FORMAT_IMA_ADPCM: {
      const auto Ima = StandardBlockFormat<IMAADPCMWAVEFORMAT>(F, 2, MaxImaSamples);
      std::memcpy(Out.data(), &Ima, sizeof Ima);
      return true;
    }
    case WAVE_FORMAT_MS_ADPCM: {
      auto Ms = StandardBlockFormat<MSADPCMWAVEFORMAT>(
          F, static_cast<WORD>(Info->FormatSize - sizeof(WAVEFORMATEX)), MaxMsAdpcmSamples);
      Ms.wNumCoef = kStandardCoefCount;
      std::memcpy(Out.data(), &Ms, sizeof Ms);
      std::memcpy(Out.data() + sizeof Ms, kStandardCoefs, sizeof kStandardCoefs);
      return true;
    }
  }
  return false;
}

std::vector<std::vector<BYTE>> AcmStandardFormats(WORD Tag) {
  std::vector<std::vector<BYTE>> Formats;
  if (!FindAcmTag(Tag)) return Formats;
  const bool Pcm = Tag == WAVE_FORMAT_PCM;
  const std::span<const DWORD> Rates = Pcm ? std::span<const DWORD>(kPcmRates) : std::span<const DWORD>(kCodecRates);
  const WORD PcmBits[] = {8, 16};
  // Formats are ordered by rate, then bits, then channels, which fixes each format's index. PCM
  // yields 9 * 2 * 2 = 36 records and each codec 7 * 2 = 14.
  for (DWORD Rate : Rates)
    for (WORD Bits : std::span<const WORD>(PcmBits, Pcm ? 2 : 1))
      for (WORD Channels = 1; Channels <= 2; ++Channels) {
        std::vector<BYTE> Format;
        if (AcmStandardFormat(Tag, Rate, Channels, Bits, Format)) Formats.push_back(std::move(Format));
      }
  return Formats;
}

std::string AcmDescribeFormat(const WAVEFORMATEX& F) {
  const std::uint64_t Rate = F.nSamplesPerSec;
  const std::uint64_t Channels = F.nChannels;
  // Bits come from the byte rate, not wBitsPerSample. For example, IMA 44100 Hz stereo at 44251
  // bytes per second gives 44251 * 8 / 44100 / 2 = 4. A zero rate or channel count gives 0 instead
  // of dividing by zero.
  const std::uint64_t Bits = (Rate == 0 || Channels == 0) ? 0 : std::uint64_t{F.nAvgBytesPerSec} * 8 / Rate / Channels;
  char Text[96];
  std::snprintf(Text, sizeof Text, "%llu.%03llu kHz, %llu Bit, %s", static_cast<unsigned long long>(Rate / 1000),
                static_cast<unsigned long long>(Rate % 1000), static_cast<unsigned long long>(Bits),
                Channels == 1 ? "Mono" : "Stereo");
  return Text;
}

std::uint32_t AcmSamplesPerBlock(const WAVEFORMATEX& F) {
  if (F.wFormatTag == WAVE_FORMAT_IMA_ADPCM) return ReadWord(F, offsetof(IMAADPCMWAVEFORMAT, wSamplesPerBlock));
  if (F.wFormatTag == WAVE_FORMAT_MS_ADPCM) return ReadWord(F, offsetof(MSADPCMWAVEFORMAT, wSamplesPerBlock));
  // PCM, the G.711 tags and any other tag count one frame per block.
  return 1;
}
