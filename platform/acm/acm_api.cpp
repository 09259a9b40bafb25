// Presence, version and metrics, format suggestion, details, enumeration and the format
// chooser of the compression manager.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/acm/converter.h"
#include "platform/acm/format_tags.h"
#include "platform/acm/msacm.h"

namespace {

// StateLock guards Presence and Chooser, which the setters replace while the API functions read
// them.
std::mutex StateLock;
AcmPresence Presence;
AcmFormatChooser Chooser;

// Copies at most Size - 1 characters and always adds a terminating null, so a long name is cut to
// fit. Size must be at least 1.
void CopyName(char* Dest, std::size_t Size, const std::string& Name) {
  const std::size_t N = std::min(Name.size(), Size - 1);
  std::memcpy(Dest, Name.data(), N);
  Dest[N] = '\0';
}

// Views a record's bytes as its base WAVEFORMATEX, so Record must hold at least that many bytes;
// every record from AcmStandardFormat does.
const WAVEFORMATEX& AsFormat(const std::vector<BYTE>& Record) {
  return *reinterpret_cast<const WAVEFORMATEX*>(Record.data());
}

// The standard-format count comes from AcmStandardFormats, so it matches what acmFormatDetails
// indexes and acmFormatEnum lists.
void FillTagDetails(ACMFORMATTAGDETAILS& Details, std::size_t Index) {
  const AcmTagInfo& Info = AcmTags()[Index];
  Details.dwFormatTagIndex = static_cast<DWORD>(Index);
  Details.dwFormatTag = Info.Tag;
  Details.cbFormatSize = Info.FormatSize;
  Details.fdwSupport = Info.Support;
  Details.cStandardFormats = static_cast<DWORD>(AcmStandardFormats(Info.Tag).size());
  CopyName(Details.szFormatTag, sizeof Details.szFormatTag, Info.Name);
}

// Info must point into AcmTags(), as FindAcmTag results do.
std::size_t TagIndex(const AcmTagInfo* Info) { return static_cast<std::size_t>(Info - AcmTags().data()); }

// Each field flag compares one member of the template in pwfx. The template flags are all the
// flags that read pwfx, CONVERT and SUGGEST included, and kEnumFlags adds HARDWARE, INPUT and
// OUTPUT as accepted flags.
constexpr DWORD kFieldEnumFlags = ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_NCHANNELS |
                                  ACM_FORMATENUMF_NSAMPLESPERSEC | ACM_FORMATENUMF_WBITSPERSAMPLE;
constexpr DWORD kTemplateEnumFlags = kFieldEnumFlags | ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST;
constexpr DWORD kEnumFlags =
    kTemplateEnumFlags | ACM_FORMATENUMF_HARDWARE | ACM_FORMATENUMF_INPUT | ACM_FORMATENUMF_OUTPUT;

}  // namespace

void SetAcmPresence(const AcmPresence& Value) {
  std::lock_guard Guard(StateLock);
  Presence = Value;
}

AcmPresence GetAcmPresence() {
  std::lock_guard Guard(StateLock);
  return Presence;
}

// Maps the ANSI export names to the functions defined here. Every name, even a known one, resolves
// to null while Presence says the manager is absent.
void* AcmGetProcAddress(const char* Name) {
  struct Entry {
    const char* Name;
    void* Address;
  };
  static const Entry kEntries[] = {
      {"acmGetVersion", reinterpret_cast<void*>(&acmGetVersion)},
      {"acmMetrics", reinterpret_cast<void*>(&acmMetrics)},
      {"acmFormatTagDetailsA", reinterpret_cast<void*>(&acmFormatTagDetails)},
      {"acmFormatTagEnumA", reinterpret_cast<void*>(&acmFormatTagEnum)},
      {"acmFormatChooseA", reinterpret_cast<void*>(&acmFormatChoose)},
      {"acmFormatDetailsA", reinterpret_cast<void*>(&acmFormatDetails)},
      {"acmFormatEnumA", reinterpret_cast<void*>(&acmFormatEnum)},
      {"acmFormatSuggest", reinterpret_cast<void*>(&acmFormatSuggest)},
      {"acmStreamOpen", reinterpret_cast<void*>(&acmStreamOpen)},
      {"acmStreamClose", reinterpret_cast<void*>(&acmStreamClose)},
      {"acmStreamSize", reinterpret_cast<void*>(&acmStreamSize)},
      {"acmStreamConvert", reinterpret_cast<void*>(&acmStreamConvert)},
      {"acmStreamPrepareHeader", reinterpret_cast<void*>(&acmStreamPrepareHeader)},
      {"acmStreamUnprepareHeader", reinterpret_cast<void*>(&acmStreamUnprepareHeader)},
  };
  if (!Name || !GetAcmPresence().Present) return nullptr;
  for (const Entry& E : kEntries)
    if (std::strcmp(E.Name, Name) == 0) return E.Address;
  return nullptr;
}

DWORD acmGetVersion() { return GetAcmPresence().Version; }

// Object must be null. With the shown table, PCM is the only converter and the four codec tags
// count as 5 - 1 - 1 = 3 codecs, so there are 4 drivers and the largest format is the MS ADPCM
// record.
MMRESULT acmMetrics(HACMOBJ Object, UINT Metric, void* Value) {
  if (Object) return MMSYSERR_INVALHANDLE;
  if (!Value) return MMSYSERR_INVALPARAM;
  DWORD Result = 0;
  DWORD Codecs = 0, Converters = 0, LargestFormat = 0;
  for (const AcmTagInfo& Info : AcmTags()) {
    LargestFormat = std::max(LargestFormat, Info.FormatSize);
    if (Info.Support == ACMDRIVERDETAILS_SUPPORTF_CONVERTER) ++Converters;
  }
  // A-law and mu-law share one codec, as the tags of one standard.
  Codecs = static_cast<DWORD>(AcmTags().size()) - Converters - 1;
  switch (Metric) {
    case ACM_METRIC_COUNT_DRIVERS:
      Result = Codecs + Converters;
      break;
    case ACM_METRIC_COUNT_CODECS:
      Result = Codecs;
      break;
    case ACM_METRIC_COUNT_CONVERTERS:
      Result = Converters;
      break;
    case ACM_METRIC_COUNT_FILTERS:
    case ACM_METRIC_COUNT_DISABLED:
    case ACM_METRIC_COUNT_HARDWARE:
    case ACM_METRIC_MAX_SIZE_FILTER:
      Result = 0;
      break;
    case ACM_METRIC_MAX_SIZE_FORMAT:
      Result = LargestFormat;
      break;
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
  // Every metric is written as one DWORD, so Value must hold at least that.
  std::memcpy(Value, &Result, sizeof Result);
  return MMSYSERR_NOERROR;
}

// Without flags the target is PCM at the source's rate and channels. Each flag takes that field
// from Dest instead, so Dest is read as input before it is overwritten.
MMRESULT acmFormatSuggest(HACMDRIVER Driver, const WAVEFORMATEX* Source, WAVEFORMATEX* Dest, DWORD DestSize,
                          DWORD Flags) {
  if (Driver) return MMSYSERR_INVALHANDLE;
  if (Flags & ~ACM_FORMATSUGGESTF_TYPEMASK) return MMSYSERR_INVALFLAG;
  if (!Source || !Dest || DestSize < sizeof(WAVEFORMATEX)) return MMSYSERR_INVALPARAM;
  if (!AcmFormatValid(*Source)) return ACMERR_NOTPOSSIBLE;
  const WORD Tag = (Flags & ACM_FORMATSUGGESTF_WFORMATTAG) ? Dest->wFormatTag : WAVE_FORMAT_PCM;
  const AcmTagInfo* Info = FindAcmTag(Tag);
  if (!Info) return ACMERR_NOTPOSSIBLE;
  const WORD Channels = (Flags & ACM_FORMATSUGGESTF_NCHANNELS) ? Dest->nChannels : Source->nChannels;
  const DWORD Rate = (Flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? Dest->nSamplesPerSec : Source->nSamplesPerSec;
  WORD Bits = Info->Bits;
  // A codec target has fixed bits. A PCM target keeps a PCM source's bits and otherwise takes 16,
  // so IMA ADPCM 22050 Hz stereo suggests PCM 22050 Hz stereo 16-bit.
  if (Tag == WAVE_FORMAT_PCM) Bits = Source->wFormatTag == WAVE_FORMAT_PCM ? Source->wBitsPerSample : 16;
  if (Flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) {
    // Requested bits must equal a codec's fixed bits. For PCM, AcmStandardFormat below accepts
    // only 8 or 16.
    if (Tag != WAVE_FORMAT_PCM && Dest->wBitsPerSample != Info->Bits) return ACMERR_NOTPOSSIBLE;
    Bits = Dest->wBitsPerSample;
  }
  std::vector<BYTE> Suggestion;
  // The suggestion is always a standard record, and one stream must be able to reach it from
  // Source. For example, a codec target at a rate other than the source's is refused.
  if (!AcmStandardFormat(Tag, Rate, Channels, Bits, Suggestion) || !AcmCanConvert(*Source, AsFormat(Suggestion)))
    return ACMERR_NOTPOSSIBLE;
  // Dest is written only once it is known to hold the whole record, which for MS ADPCM is larger
  // than the base.
  if (DestSize < Suggestion.size()) return MMSYSERR_INVALPARAM;
  std::memcpy(Dest, Suggestion.data(), Suggestion.size());
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatTagDetails(HACMDRIVER Driver, ACMFORMATTAGDETAILS* Details, DWORD Flags) {
  if (Driver) return MMSYSERR_INVALHANDLE;
  if (!Details || Details->cbStruct != sizeof(ACMFORMATTAGDETAILS)) return MMSYSERR_INVALPARAM;
  const auto Tags = AcmTags();
  // Flags must name exactly one query; a combination falls out of the switch as
  // MMSYSERR_INVALFLAG.
  switch (Flags) {
    case ACM_FORMATTAGDETAILSF_INDEX:
      if (Details->dwFormatTagIndex >= Tags.size()) return ACMERR_NOTPOSSIBLE;
      FillTagDetails(*Details, Details->dwFormatTagIndex);
      return MMSYSERR_NOERROR;
    case ACM_FORMATTAGDETAILSF_FORMATTAG: {
      // A tag above 16 bits cannot be in the table, and it is not truncated into one.
      const AcmTagInfo* Info = Details->dwFormatTag <= 0xFFFF ? FindAcmTag(static_cast<WORD>(Details->dwFormatTag))
                                                              : nullptr;
      if (!Info) return ACMERR_NOTPOSSIBLE;
      FillTagDetails(*Details, TagIndex(Info));
      return MMSYSERR_NOERROR;
    }
    case ACM_FORMATTAGDETAILSF_LARGESTSIZE: {
      const AcmTagInfo* Largest = nullptr;
      // A dwFormatTag of 0 means any tag. The strict comparison keeps the first table entry when
      // sizes tie.
      for (const AcmTagInfo& Info : Tags)
        if ((Details->dwFormatTag == 0 || Details->dwFormatTag == Info.Tag) &&
            (!Largest || Info.FormatSize > Largest->FormatSize))
          Largest = &Info;
      if (!Largest) return ACMERR_NOTPOSSIBLE;
      FillTagDetails(*Details, TagIndex(Largest));
      return MMSYSERR_NOERROR;
    }
  }
  return MMSYSERR_INVALFLAG;
}

MMRESULT acmFormatDetails(HACMDRIVER Driver, ACMFORMATDETAILS* Details, DWORD Flags) {
  if (Driver) return MMSYSERR_INVALHANDLE;
  if (!Details || Details->cbStruct != sizeof(ACMFORMATDETAILS) || !Details->pwfx ||
      Details->cbwfx < sizeof(WAVEFORMATEX))
    return MMSYSERR_INVALPARAM;
  if (Flags == ACM_FORMATDETAILSF_FORMAT) {
    const WAVEFORMATEX& Format = *Details->pwfx;
    // The caller's record must fit its declared size before its fields are trusted. FindAcmTag
    // cannot fail once AcmFormatValid passes.
    if (AcmFormatSize(Format) > Details->cbwfx) return MMSYSERR_INVALPARAM;
    if (!AcmFormatValid(Format)) return ACMERR_NOTPOSSIBLE;
    Details->dwFormatTag = Format.wFormatTag;
    Details->fdwSupport = FindAcmTag(Format.wFormatTag)->Support;
    CopyName(Details->szFormat, sizeof Details->szFormat, AcmDescribeFormat(Format));
    return MMSYSERR_NOERROR;
  }
  if (Flags != ACM_FORMATDETAILSF_INDEX) return MMSYSERR_INVALFLAG;
  const AcmTagInfo* Info =
      Details->dwFormatTag <= 0xFFFF ? FindAcmTag(static_cast<WORD>(Details->dwFormatTag)) : nullptr;
  if (!Info) return ACMERR_NOTPOSSIBLE;
  const auto Formats = AcmStandardFormats(Info->Tag);
  if (Details->dwFormatIndex >= Formats.size()) return ACMERR_NOTPOSSIBLE;
  const std::vector<BYTE>& Format = Formats[Details->dwFormatIndex];
  if (Format.size() > Details->cbwfx) return MMSYSERR_INVALPARAM;
  std::memcpy(Details->pwfx, Format.data(), Format.size());
  Details->fdwSupport = Info->Support;
  CopyName(Details->szFormat, sizeof Details->szFormat, AcmDescribeFormat(AsFormat(Format)));
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatTagEnum(HACMDRIVER Driver, ACMFORMATTAGDETAILS* Details, ACMFORMATTAGENUMCB Callback,
                          DWORD_PTR Instance, DWORD Flags) {
  if (Driver) return MMSYSERR_INVALHANDLE;
  if (Flags != 0) return MMSYSERR_INVALFLAG;
  if (!Details || Details->cbStruct != sizeof(ACMFORMATTAGDETAILS) || !Callback) return MMSYSERR_INVALPARAM;
  // Tags go out in table order through the one caller structure, which is overwritten each time. A
  // false return from the callback stops early but still returns success.
  for (std::size_t I = 0; I < AcmTags().size(); ++I) {
    FillTagDetails(*Details, I);
    if (!Callback(nullptr, Details, Instance, Details->fdwSupport)) break;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatEnum(HACMDRIVER Driver, ACMFORMATDETAILS* Details, ACMFORMATENUMCB Callback, DWORD_PTR Instance,
                       DWORD Flags) {
  if (Driver) return MMSYSERR_INVALHANDLE;
  if (Flags & ~kEnumFlags) return MMSYSERR_INVALFLAG;
  if (!Details || Details->cbStruct != sizeof(ACMFORMATDETAILS) || !Details->pwfx || !Callback ||
      Details->cbwfx < sizeof(WAVEFORMATEX))
    return MMSYSERR_INVALPARAM;
  // There are no hardware formats, so a HARDWARE request lists nothing and succeeds.
  if (Flags & ACM_FORMATENUMF_HARDWARE) return MMSYSERR_NOERROR;
  // The restricting format is copied first: pwfx receives each enumerated format.
  std::vector<BYTE> Template;
  if (Flags & kTemplateEnumFlags) {
    const std::uint32_t Size = AcmFormatSize(*Details->pwfx);
    if (Size > Details->cbwfx) return MMSYSERR_INVALPARAM;
    // The template is copied at its declared size, so a codec record keeps its extra bytes.
    Template.assign(reinterpret_cast<const BYTE*>(Details->pwfx), reinterpret_cast<const BYTE*>(Details->pwfx) + Size);
    if ((Flags & (ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST)) && !AcmFormatValid(AsFormat(Template)))
      return ACMERR_NOTPOSSIBLE;
  }
  // The caller's dwFormatTag, cut to 16 bits, narrows the list to one tag; 0 lists all tags.
  const WORD OnlyTag = static_cast<WORD>(Details->dwFormatTag);
  for (const AcmTagInfo& Info : AcmTags()) {
    if (OnlyTag != 0 && Info.Tag != OnlyTag) continue;
    if ((Flags & ACM_FORMATENUMF_WFORMATTAG) && Info.Tag != AsFormat(Template).wFormatTag) continue;
    // A tag whose record would not fit pwfx fails the whole call, even after earlier callbacks
    // have run.
    if (Info.FormatSize > Details->cbwfx) return MMSYSERR_INVALPARAM;
    std::vector<BYTE> Suggested(Info.FormatSize, 0);
    // The buffer is zeroed and given the tag, because with WFORMATTAG acmFormatSuggest reads the
    // wanted tag from Dest. A tag with no possible suggestion is skipped entirely.
    if (Flags & ACM_FORMATENUMF_SUGGEST) {
      reinterpret_cast<WAVEFORMATEX*>(Suggested.data())->wFormatTag = Info.Tag;
      if (acmFormatSuggest(nullptr, &AsFormat(Template), reinterpret_cast<WAVEFORMATEX*>(Suggested.data()),
                           static_cast<DWORD>(Suggested.size()), ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR)
        continue;
    }
    const auto Formats = AcmStandardFormats(Info.Tag);
    for (std::size_t Index = 0; Index < Formats.size(); ++Index) {
      const std::vector<BYTE>& Candidate = Formats[Index];
      const WAVEFORMATEX& F = AsFormat(Candidate);
      if (Flags & kTemplateEnumFlags) {
        const WAVEFORMATEX& T = AsFormat(Template);
        if ((Flags & ACM_FORMATENUMF_NCHANNELS) && F.nChannels != T.nChannels) continue;
        if ((Flags & ACM_FORMATENUMF_NSAMPLESPERSEC) && F.nSamplesPerSec != T.nSamplesPerSec) continue;
        if ((Flags & ACM_FORMATENUMF_WBITSPERSAMPLE) && F.wBitsPerSample != T.wBitsPerSample) continue;
        if ((Flags & ACM_FORMATENUMF_CONVERT) && !AcmCanConvert(T, F)) continue;
        // Only the byte-equal standard record passes. For example, a PCM 22050 Hz mono 16-bit
        // template with SUGGEST lists just that same record for the PCM tag, since both records
        // come from AcmStandardFormat.
        if ((Flags & ACM_FORMATENUMF_SUGGEST) && Candidate != Suggested) continue;
      }
      std::memcpy(Details->pwfx, Candidate.data(), Candidate.size());
      Details->dwFormatIndex = static_cast<DWORD>(Index);
      Details->dwFormatTag = Info.Tag;
      Details->fdwSupport = Info.Support;
      CopyName(Details->szFormat, sizeof Details->szFormat, AcmDescribeFormat(F));
      // Each match goes out with its index in the tag's standard list. A false return from the
      // callback ends the enumeration with success.
      if (!Callback(nullptr, Details, Instance, Info.Support)) return MMSYSERR_NOERROR;
    }
  }
  return MMSYSERR_NOERROR;
}

void SetAcmFormatChooser(AcmFormatChooser Value) {
  std::lock_guard Guard(StateLock);
  Chooser = std::move(Value);
}

MMRESULT acmFormatChoose(ACMFORMATCHOOSE* Choose) {
  if (!Choose || Choose->cbStruct != sizeof(ACMFORMATCHOOSE) || !Choose->pwfx ||
      Choose->cbwfx < sizeof(WAVEFORMATEX))
    return MMSYSERR_INVALPARAM;
  // A template flag in fdwEnum needs pwfxEnum to read from.
  if ((Choose->fdwEnum & kTemplateEnumFlags) && !Choose->pwfxEnum) return MMSYSERR_INVALPARAM;
  AcmFormatChooser Run;
  {
    std::lock_guard Guard(StateLock);
    // The chooser is copied under the lock and run outside it, so a chooser can call
    // SetAcmFormatChooser without deadlocking on the non-recursive mutex.
    Run = Chooser;
  }
  if (!Run) return MMSYSERR_NOTSUPPORTED;
  const std::optional<std::vector<BYTE>> Chosen = Run(*Choose);
  // An empty result from the chooser counts as cancelled.
  if (!Chosen) return ACMERR_CANCELED;
  // The returned record is checked like caller input, which also ensures FindAcmTag below finds
  // its tag.
  if (Chosen->size() < sizeof(WAVEFORMATEX) || Chosen->size() < AcmFormatSize(AsFormat(*Chosen)) ||
      !AcmFormatValid(AsFormat(*Chosen)))
    return MMSYSERR_INVALPARAM;
  const std::uint32_t Size = AcmFormatSize(AsFormat(*Chosen));
  if (Size > Choose->cbwfx) return ACMERR_NOTPOSSIBLE;
  std::memcpy(Choose->pwfx, Chosen->data(), Size);
  const WAVEFORMATEX& F = AsFormat(*Chosen);
  CopyName(Choose->szFormatTag, sizeof Choose->szFormatTag, FindAcmTag(F.wFormatTag)->Name);
  CopyName(Choose->szFormat, sizeof Choose->szFormat, AcmDescribeFormat(F));
  return MMSYSERR_NOERROR;
}
