/*
 * Wraps the Audio Compression Manager. The constructor checks that ACM is present and at least
 * version 2.0, records its metrics and sizes a format buffer. ChooseFormat runs the format dialog
 * over that buffer, which holds both the starting format and the choice, and ChosenFormat copies
 * the chosen format back out once chosen_ is set.
 */
#include "ripper/acm_format_chooser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/mm_errors.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form.h"

namespace {

// A failed query counts as 0, so a zero maximum format size leaves the buffer empty until
// ChooseFormat sizes it.
std::int32_t Metric(UINT Which) {
  DWORD Value = 0;
  return acmMetrics(nullptr, Which, &Value) == MMSYSERR_NOERROR ? static_cast<std::int32_t>(Value) : 0;
}

DWORD EnumFlags(TMMACMEnumFormats Mode, bool HasFormat) {
  switch (Mode) {
    case TMMACMEnumFormats::efAll: return 0;
    case TMMACMEnumFormats::efInput: return ACM_FORMATENUMF_INPUT;
    case TMMACMEnumFormats::efOutput: return ACM_FORMATENUMF_OUTPUT;
    // The convert, suggest and tag restrictions compare against a given format, so without one
    // they fall back to no restriction.
    case TMMACMEnumFormats::efConvert: return HasFormat ? ACM_FORMATENUMF_CONVERT : 0;
    case TMMACMEnumFormats::efSuggest: return HasFormat ? ACM_FORMATENUMF_SUGGEST : 0;
    case TMMACMEnumFormats::efRestrict: return HasFormat ? ACM_FORMATENUMF_WFORMATTAG : 0;
  }
  return 0;
}

}  // namespace

TMMACM::TMMACM(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  const AcmPresence Presence = GetAcmPresence();
  if (!Presence.Present) {
    MessageDlg(AcmMissingText, TMsgDlgType::mtInformation, mbOK);
    return;
  }
  version_ = acmGetVersion();
  // The high byte is the major version and the next byte the minor, so 0x0200 means 2.0; a version
  // of 0x01000000 gives 0x0100 and is refused as 1.0.
  if ((version_ >> 16) < 0x0200) {
    char Text[512];
    std::snprintf(Text, sizeof Text, AcmTooOldText, static_cast<unsigned>(version_ >> 24),
                  static_cast<unsigned>((version_ >> 16) & 0xFF));
    MessageDlg(Text, TMsgDlgType::mtInformation, mbOK);
    return;
  }
  acmPresent_ = true;
  numDrivers_ = Metric(ACM_METRIC_COUNT_DRIVERS);
  numCodecs_ = Metric(ACM_METRIC_COUNT_CODECS);
  numConverters_ = Metric(ACM_METRIC_COUNT_CONVERTERS);
  numFilters_ = Metric(ACM_METRIC_COUNT_FILTERS);
  maxFormatSize_ = Metric(ACM_METRIC_MAX_SIZE_FORMAT);
  maxFilterSize_ = Metric(ACM_METRIC_MAX_SIZE_FILTER);
  if (maxFormatSize_ > 0) formatBuffer_.assign(static_cast<std::size_t>(maxFormatSize_), 0);
}

bool TMMACM::ChooseFormat(const WAVEFORMATEX* Format, const std::string& Title) {
  if (!acmPresent_) return false;
  ACMFORMATCHOOSE Choose{};
  if (Format != nullptr) {
    // cbSize counts the extra bytes after the fixed header, so a format with 32 extra bytes copies
    // 18 + 32 = 50 bytes; the buffer grows when the metric's maximum is smaller.
    const std::size_t Size = sizeof(WAVEFORMATEX) + Format->cbSize;
    if (formatBuffer_.size() < Size) {
      formatBuffer_.assign(Size, 0);
      maxFormatSize_ = static_cast<std::int32_t>(Size);
    }
    std::memcpy(formatBuffer_.data(), Format, Size);
    Choose.fdwStyle |= ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
  }
  // The dialog needs room for at least a plain WAVEFORMATEX, even with no starting format and a
  // zero metric.
  if (formatBuffer_.size() < sizeof(WAVEFORMATEX)) formatBuffer_.assign(sizeof(WAVEFORMATEX), 0);
  Choose.cbStruct = sizeof Choose;
  if (auto* Form = dynamic_cast<TForm*>(GetOwner())) Choose.hwndOwner = Form->GetHandle();
  Choose.pwfx = reinterpret_cast<WAVEFORMATEX*>(formatBuffer_.data());
  Choose.cbwfx = static_cast<DWORD>(formatBuffer_.size());
  Choose.pszTitle = Title.empty() ? nullptr : Title.c_str();
  Choose.fdwEnum = EnumFlags(enumFormats_, Format != nullptr);
  // The restriction compares with the format given, not with the buffer the choice lands in.
  // Without one, only the input and output restrictions remain, and they need no format.
  std::vector<BYTE> EnumFormat;
  if (Choose.fdwEnum != 0 && Format != nullptr) {
    EnumFormat.assign(formatBuffer_.begin(), formatBuffer_.begin() + sizeof(WAVEFORMATEX) + Format->cbSize);
    Choose.pwfxEnum = reinterpret_cast<WAVEFORMATEX*>(EnumFormat.data());
  }
  MMRESULT Result = acmFormatChoose(&Choose);
  // A failure other than cancel is retried once with the same structure; a second failure throws.
  if (Result != MMSYSERR_NOERROR && Result != ACMERR_CANCELED) Result = acmFormatChoose(&Choose);
  if (Result == MMSYSERR_NOERROR) {
    chosen_ = true;
    return true;
  }
  if (Result == ACMERR_CANCELED) return false;
  throw EMMACMError("acmFormatChoose failed with error " + std::to_string(Result));
}

std::vector<BYTE> TMMACM::ChosenFormat() const {
  // The copy is capped at the buffer's size in case cbSize claims more bytes than the buffer
  // holds.
  if (!chosen_ || formatBuffer_.size() < sizeof(WAVEFORMATEX)) return {};
  WAVEFORMATEX F;
  std::memcpy(&F, formatBuffer_.data(), sizeof F);
  const std::size_t Size = std::min(formatBuffer_.size(), sizeof(WAVEFORMATEX) + F.cbSize);
  return std::vector<BYTE>(formatBuffer_.begin(), formatBuffer_.begin() + static_cast<std::ptrdiff_t>(Size));
}
