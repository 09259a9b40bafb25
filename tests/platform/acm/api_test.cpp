/*
 * Tests the compression manager's calls other than stream conversion: entry-point lookup with the
 * switchable presence, metrics, format suggestion, tag and format details, enumeration and the
 * chooser hook. Formats are built as raw byte records by Format and passed through Wfx, so results
 * are compared as whole records, byte for byte. The two tests that change global state, the
 * presence and the chooser hook, set it back before they return, because the tests after them
 * expect the defaults.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "acm_fixtures.h"

using namespace acmtest;

namespace {

// Lookup maps "acmFormatChooseA" to acmFormatChoose and gives null for names it does not bind,
// such as acmDriverEnum. SetAcmPresence takes a present flag and a version. With the flag set,
// acmGetVersion reports the given version. With it cleared, every lookup fails. The default record
// restores the entry points, and later tests depend on that restore.
TEST(AcmApi, BindingSeesEntryPointsAndTheSwitchedPresence) {
  EXPECT_EQ(acmGetVersion(), 0x04000000u);
  EXPECT_EQ(AcmGetProcAddress("acmStreamOpen"), reinterpret_cast<void*>(&acmStreamOpen));
  EXPECT_EQ(AcmGetProcAddress("acmFormatChooseA"), reinterpret_cast<void*>(&acmFormatChoose));
  EXPECT_EQ(AcmGetProcAddress("acmDriverEnum"), nullptr);
  SetAcmPresence({true, 0x01020000});
  EXPECT_EQ(acmGetVersion(), 0x01020000u);
  SetAcmPresence({false, 0x04000000});
  EXPECT_EQ(AcmGetProcAddress("acmGetVersion"), nullptr);
  SetAcmPresence({});
  EXPECT_NE(AcmGetProcAddress("acmGetVersion"), nullptr);
}

TEST(AcmApi, MetricsCountTheCodecsAndTheLargestFormat) {
  // The expected driver count of 4 is the 3 codecs plus the 1 converter. The largest format, 50
  // bytes, must agree with the LARGESTSIZE tag query below.
  const std::pair<UINT, DWORD> Expected[] = {{ACM_METRIC_COUNT_DRIVERS, 4},   {ACM_METRIC_COUNT_CODECS, 3},
                                             {ACM_METRIC_COUNT_CONVERTERS, 1}, {ACM_METRIC_COUNT_FILTERS, 0},
                                             {ACM_METRIC_MAX_SIZE_FORMAT, 50}, {ACM_METRIC_MAX_SIZE_FILTER, 0}};
  for (const auto& [Metric, Value] : Expected) {
    // The 99 sentinel catches a call that returns success without writing its result.
    DWORD Got = 99;
    EXPECT_EQ(acmMetrics(nullptr, Metric, &Got), 0u) << Metric;
    EXPECT_EQ(Got, Value) << Metric;
  }
  DWORD Got = 0;
  EXPECT_EQ(acmMetrics(nullptr, 1000, &Got), MMSYSERR_NOTSUPPORTED);
}

// F is taken by value, so the caller's record is left alone and only the copy gets 16 bits.
Bytes With16Bits(Bytes F) {
  reinterpret_cast<WAVEFORMATEX*>(F.data())->wBitsPerSample = 16;
  return F;
}

TEST(AcmApi, SuggestionsKeepTheFixedFieldsOrFail) {
  struct Case {
    std::string Name;
    Bytes Source;
    // Only the fields named by Flags are taken from Fixed. In CodecDecodesTo16 only the tag is
    // fixed, so the suggestion keeps the source's 22050 Hz mono and ignores Fixed's 8000 Hz
    // stereo. A codec source always decodes to 16 bits.
    Bytes Fixed;  // the fields the flags fix are read from here
    DWORD Flags;
    MMRESULT Result;
    Bytes Expected;
  };
  const DWORD Tag = ACM_FORMATSUGGESTF_WFORMATTAG, Ch = ACM_FORMATSUGGESTF_NCHANNELS,
              Rate = ACM_FORMATSUGGESTF_NSAMPLESPERSEC, Bits = ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
  const Bytes Ima22 = Format(0x11, 22050, 1);
  const Case Cases[] = {
      {"PcmFreeGivesItself", Format(1, 44100, 2, 16), Format(1, 8000, 1, 8), 0, 0, Format(1, 44100, 2, 16)},
      {"PcmChannelsAndRate", Format(1, 44100, 2, 8), Format(1, 22050, 1, 16), Ch | Rate, 0, Format(1, 22050, 1, 8)},
      {"PcmAllFixed", Format(1, 44100, 2, 8), Format(1, 22050, 1, 16), Ch | Rate | Bits, 0, Format(1, 22050, 1, 16)},
      {"CodecDecodesTo16", Ima22, Format(1, 8000, 2, 8), Tag, 0, Format(1, 22050, 1, 16)},
      {"CodecTagFreeIsPcm", Format(2, 11025, 2), Format(6, 8000, 1), 0, 0, Format(1, 11025, 2, 16)},
      {"CodecCannotChangeRate", Ima22, Format(1, 44100, 1, 16), Tag | Ch | Rate, ACMERR_NOTPOSSIBLE, {}},
      {"PcmToCodec", Format(1, 22050, 1, 8), Ima22, Tag, 0, Ima22},
      {"PcmBitsFixedAlone", Format(1, 22050, 1, 16), Format(1, 22050, 1, 16), Bits, 0, Format(1, 22050, 1, 16)},
      {"CodecWithOtherBits", Format(1, 22050, 1, 16), With16Bits(Ima22), Tag | Bits, ACMERR_NOTPOSSIBLE, {}},
      {"CodecToCodec", Ima22, Format(2, 22050, 1), Tag, ACMERR_NOTPOSSIBLE, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The 1025-byte destination is far larger than any record, and only the first Expected.size()
    // bytes are compared, so bytes past the suggested record do not matter.
    Bytes Dest(1025, 0);
    std::memcpy(Dest.data(), C.Fixed.data(), C.Fixed.size());
    EXPECT_EQ(acmFormatSuggest(nullptr, Wfx(C.Source), reinterpret_cast<WAVEFORMATEX*>(Dest.data()), 1025, C.Flags),
              C.Result);
    if (C.Result == 0) {
      EXPECT_EQ(Bytes(Dest.begin(), Dest.begin() + static_cast<std::ptrdiff_t>(C.Expected.size())), C.Expected);
    }
  }
  // A PCM record fits in 20 bytes. Once tag 2 is fixed, the suggestion needs that tag's 50-byte
  // record (the LARGESTSIZE result below), which does not fit, so the call is refused as a bad
  // parameter.
  Bytes Small(20, 0);
  EXPECT_EQ(acmFormatSuggest(nullptr, Wfx(Format(1, 22050, 1, 16)), reinterpret_cast<WAVEFORMATEX*>(Small.data()),
                             20, 0),
            0u);
  Small[0] = 2;
  EXPECT_EQ(acmFormatSuggest(nullptr, Wfx(Format(1, 22050, 1, 16)), reinterpret_cast<WAVEFORMATEX*>(Small.data()),
                             20, Tag),
            MMSYSERR_INVALPARAM);
}

TEST(AcmApi, TagDetailsNameTheTagsAsTheWaveFormatHelpersDo) {
  const std::pair<DWORD, std::string> Names[] = {
      {1, "PCM"}, {2, "Microsoft ADPCM"}, {6, "CCITT A-Law"}, {7, "CCITT mu-Law"}, {0x11, "IMA ADPCM"}};
  ACMFORMATTAGDETAILS D{};
  D.cbStruct = sizeof D;
  for (const auto& [Tag, Name] : Names) {
    D.dwFormatTag = Tag;
    ASSERT_EQ(acmFormatTagDetails(nullptr, &D, ACM_FORMATTAGDETAILSF_FORMATTAG), 0u);
    EXPECT_EQ(D.szFormatTag, Name);
  }
  // An unknown tag is refused as not possible, not as a bad parameter.
  D.dwFormatTag = 0x55;
  EXPECT_EQ(acmFormatTagDetails(nullptr, &D, ACM_FORMATTAGDETAILSF_FORMATTAG), ACMERR_NOTPOSSIBLE);
  D.dwFormatTag = 0;
  // LARGESTSIZE ignores the tag passed in and reports the tag with the largest record: tag 2 at 50
  // bytes.
  ASSERT_EQ(acmFormatTagDetails(nullptr, &D, ACM_FORMATTAGDETAILSF_LARGESTSIZE), 0u);
  EXPECT_EQ(D.dwFormatTag, 2u);
  EXPECT_EQ(D.cbFormatSize, 50u);
  D.dwFormatTagIndex = 0;
  ASSERT_EQ(acmFormatTagDetails(nullptr, &D, ACM_FORMATTAGDETAILSF_INDEX), 0u);
  EXPECT_EQ(D.dwFormatTag, 1u);
  EXPECT_EQ(D.cStandardFormats, 36u);
  // A cbStruct larger than the structure is rejected, not just ignored.
  D.cbStruct = sizeof D + 4;
  EXPECT_EQ(acmFormatTagDetails(nullptr, &D, ACM_FORMATTAGDETAILSF_INDEX), MMSYSERR_INVALPARAM);
}

TEST(AcmApi, FormatDetailsDescribeFormatsWithTheirEffectiveBits) {
  // The text shows each format's effective bits rather than the Bits given to Format: the ADPCM
  // tags read as 4 Bit and A-law as 8 Bit.
  const std::pair<Bytes, std::string> Cases[] = {{Format(1, 44100, 2, 16), "44.100 kHz, 16 Bit, Stereo"},
                                                 {Format(0x11, 22050, 1), "22.050 kHz, 4 Bit, Mono"},
                                                 {Format(2, 11025, 2), "11.025 kHz, 4 Bit, Stereo"},
                                                 {Format(6, 8000, 1), "8.000 kHz, 8 Bit, Mono"}};
  for (const auto& [F, Text] : Cases) {
    Bytes Copy = F;
    ACMFORMATDETAILS D{};
    D.cbStruct = sizeof D;
    D.pwfx = reinterpret_cast<WAVEFORMATEX*>(Copy.data());
    D.cbwfx = static_cast<DWORD>(Copy.size());
    ASSERT_EQ(acmFormatDetails(nullptr, &D, ACM_FORMATDETAILSF_FORMAT), 0u) << Text;
    EXPECT_EQ(D.szFormat, Text);
  }
  // Five channels is outside what any driver handles, so even a well-formed 18-byte PCM record
  // gets no description.
  Bytes Bad = Format(1, 44100, 2, 16);
  reinterpret_cast<WAVEFORMATEX*>(Bad.data())->nChannels = 5;
  ACMFORMATDETAILS D{};
  D.cbStruct = sizeof D;
  D.pwfx = reinterpret_cast<WAVEFORMATEX*>(Bad.data());
  D.cbwfx = 18;
  EXPECT_EQ(acmFormatDetails(nullptr, &D, ACM_FORMATDETAILSF_FORMAT), ACMERR_NOTPOSSIBLE);
}

struct Listed {
  std::vector<Bytes> Formats;
  std::size_t StopAfter = 1000;
};
// Copies each enumerated record: 18 bytes for PCM, 18 + cbSize for the others. Returning false
// once StopAfter records are held ends the enumeration early.
BOOL Collect(HACMDRIVERID, ACMFORMATDETAILS* D, DWORD_PTR Instance, DWORD) {
  auto* L = reinterpret_cast<Listed*>(Instance);
  const auto* P = reinterpret_cast<const BYTE*>(D->pwfx);
  L->Formats.emplace_back(P, P + (D->pwfx->wFormatTag == 1 ? 18 : 18 + D->pwfx->cbSize));
  return L->Formats.size() < L->StopAfter;
}

std::vector<Bytes> Enumerate(const Bytes& Template, DWORD Flags, std::size_t StopAfter = 1000) {
  // 64 bytes is more than the 50-byte largest format, so every record fits. An empty Template
  // leaves the buffer all zeros.
  Bytes Buffer(64, 0);
  std::copy(Template.begin(), Template.end(), Buffer.begin());
  ACMFORMATDETAILS D{};
  D.cbStruct = sizeof D;
  D.pwfx = reinterpret_cast<WAVEFORMATEX*>(Buffer.data());
  D.cbwfx = 64;
  Listed L;
  L.StopAfter = StopAfter;
  // acmFormatEnum is expected to return success even when Collect stops it early.
  EXPECT_EQ(acmFormatEnum(nullptr, &D, Collect, reinterpret_cast<DWORD_PTR>(&L), Flags), 0u);
  return L.Formats;
}

TEST(AcmApi, EnumerationHonoursItsRestrictions) {
  const Bytes Ima22 = Format(0x11, 22050, 1);
  // Unrestricted, the expected total is 36 PCM formats plus 14 for each of the 4 codec tags, 92 in
  // all. Asking for both input and output gives the same count.
  EXPECT_EQ(Enumerate({}, 0).size(), 36u + 4 * 14);
  EXPECT_EQ(Enumerate({}, ACM_FORMATENUMF_INPUT | ACM_FORMATENUMF_OUTPUT).size(), 36u + 4 * 14);
  const auto Imas = Enumerate(Ima22, ACM_FORMATENUMF_WFORMATTAG);
  ASSERT_EQ(Imas.size(), 14u);
  // Index 6 of the IMA list is the 22050 Hz mono format.
  EXPECT_EQ(Imas[6], Ima22);
  // CONVERT lists what the IMA source can become: PCM at its own rate and channels, in 8 and 16
  // bits. SUGGEST keeps only the 16-bit one, matching acmFormatSuggest.
  EXPECT_EQ(Enumerate(Ima22, ACM_FORMATENUMF_CONVERT),
            (std::vector<Bytes>{Format(1, 22050, 1, 8), Format(1, 22050, 1, 16)}));
  EXPECT_EQ(Enumerate(Ima22, ACM_FORMATENUMF_SUGGEST), (std::vector<Bytes>{Format(1, 22050, 1, 16)}));
  EXPECT_EQ(Enumerate(Format(1, 48000, 2, 16), ACM_FORMATENUMF_NSAMPLESPERSEC | ACM_FORMATENUMF_NCHANNELS).size(),
            2u + 4u);
  // A stop after 3 records must return exactly 3. HARDWARE matches nothing.
  EXPECT_EQ(Enumerate({}, 0, 3).size(), 3u);
  EXPECT_TRUE(Enumerate({}, ACM_FORMATENUMF_HARDWARE).empty());
}

// The record points into Buffer and takes its size from it, so Buffer must outlive every use of
// the record.
ACMFORMATCHOOSE ChooseRecord(Bytes& Buffer) {
  ACMFORMATCHOOSE C{};
  C.cbStruct = sizeof C;
  C.pwfx = reinterpret_cast<WAVEFORMATEX*>(Buffer.data());
  C.cbwfx = static_cast<DWORD>(Buffer.size());
  return C;
}

TEST(AcmApi, ChooserAnswersThroughItsHook) {
  Bytes Buffer(20, 0);
  ACMFORMATCHOOSE C = ChooseRecord(Buffer);
  // With no hook installed, the chooser is not supported at all.
  SetAcmFormatChooser(nullptr);
  EXPECT_EQ(acmFormatChoose(&C), MMSYSERR_NOTSUPPORTED);

  std::string SeenTitle;
  SetAcmFormatChooser([&](const ACMFORMATCHOOSE& R) -> std::optional<std::vector<BYTE>> {
    SeenTitle = R.pszTitle ? R.pszTitle : "";
    return std::nullopt;
  });
  C.pszTitle = "Pick";
  EXPECT_EQ(acmFormatChoose(&C), ACMERR_CANCELED);
  EXPECT_EQ(SeenTitle, "Pick");

  const Bytes Ms = Format(2, 44100, 2);
  SetAcmFormatChooser([&](const ACMFORMATCHOOSE&) { return std::optional<std::vector<BYTE>>(Ms); });
  // The hook's 50-byte tag-2 record cannot fit the 20-byte buffer. With a 50-byte buffer the
  // record is copied whole, and the tag name and description are filled in as the details calls
  // would give them.
  EXPECT_EQ(acmFormatChoose(&C), ACMERR_NOTPOSSIBLE);
  Bytes Large(50, 0);
  ACMFORMATCHOOSE Enough = ChooseRecord(Large);
  ASSERT_EQ(acmFormatChoose(&Enough), 0u);
  EXPECT_EQ(Large, Ms);
  EXPECT_STREQ(Enough.szFormatTag, "Microsoft ADPCM");
  EXPECT_STREQ(Enough.szFormat, "44.100 kHz, 4 Bit, Stereo");

  // An all-zero 18-byte record is rejected as a bad parameter instead of being copied.
  SetAcmFormatChooser([](const ACMFORMATCHOOSE&) { return std::optional<std::vector<BYTE>>(Bytes(18, 0)); });
  EXPECT_EQ(acmFormatChoose(&Enough), MMSYSERR_INVALPARAM);
  Enough.fdwEnum = ACM_FORMATENUMF_CONVERT;
  EXPECT_EQ(acmFormatChoose(&Enough), MMSYSERR_INVALPARAM);  // a restriction needs its format
  // Clears the hook so no later test sees it.
  SetAcmFormatChooser(nullptr);
}

}  // namespace
