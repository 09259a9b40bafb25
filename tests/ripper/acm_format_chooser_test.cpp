// TMMACM's chooser outcomes through the manager's hook, and the Qt dialog behind it.
#include "ripper/acm_format_chooser.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/mm_errors.h"
#include "engine/pcm.h"
#include "engine/conversion_chain.h"
#include "platform/forms/acm_format_dialog.h"
#include "platform/forms/driver/form_driver.h"

namespace {

using formstest::FormsTestEnvironment;

// Returns the bytes of a fixed-size PCM record built by MakePcmFormat, so a format can be compared
// with what the chooser and manager return as byte vectors.
std::vector<BYTE> PcmFormat(WORD Bits, WORD Channels, DWORD Rate) {
  WAVEFORMATEX F{};
  MakePcmFormat(F, Bits, Channels, Rate);
  const BYTE* B = reinterpret_cast<const BYTE*>(&F);
  return std::vector<BYTE>(B, B + sizeof F);
}

// Answers the chooser from a list of results: a format, a cancel (nullopt), or a failure
// (an empty vector, which the manager refuses as a bad record).
struct ScriptedChooser {
  // Installs a hook for the whole process while the object lives; each request is recorded and
  // then answered with the next scripted entry.
  explicit ScriptedChooser(std::vector<std::optional<std::vector<BYTE>>> Answers) : answers(std::move(Answers)) {
    SetAcmFormatChooser([this](const ACMFORMATCHOOSE& Request) {
      requests.push_back(Request);
      // Copies only the 18 fixed bytes of the enumeration format, with none of its extra bytes,
      // and records an empty vector when the request carries no format to restrict by.
      enumFormats.push_back(Request.pwfxEnum ? std::vector<BYTE>(reinterpret_cast<const BYTE*>(Request.pwfxEnum),
                                                                 reinterpret_cast<const BYTE*>(Request.pwfxEnum) + 18)
                                             : std::vector<BYTE>{});
      // A null title is kept as nullopt so tests can tell "no title passed" apart from an empty
      // string.
      titles.push_back(Request.pszTitle ? std::optional<std::string>(Request.pszTitle) : std::nullopt);
      // The seed is copied over the buffer's full cbwfx length, so it includes whatever trails the
      // seed's own record.
      seeds.emplace_back(reinterpret_cast<const BYTE*>(Request.pwfx),
                         reinterpret_cast<const BYTE*>(Request.pwfx) + Request.cbwfx);
      // at() throws once the chooser is asked more times than there are answers; a script of {}
      // therefore fails the test on any call.
      auto Answer = answers.at(calls++);
      return Answer;
    });
  }
  // Clears the hook so a later chooser call cannot reach this object after it is gone.
  ~ScriptedChooser() { SetAcmFormatChooser({}); }
  std::vector<std::optional<std::vector<BYTE>>> answers;
  std::vector<ACMFORMATCHOOSE> requests;
  std::vector<std::optional<std::string>> titles;
  std::vector<std::vector<BYTE>> enumFormats;
  std::vector<std::vector<BYTE>> seeds;
  std::size_t calls = 0;
};

TEST(ChooseFormat, AChoiceLandsInTheBufferAndSeedsMayGrowIt) {
  FormsTestEnvironment Env;
  TComponentPtr<TMMACM> Acm(new TMMACM(nullptr));
  ASSERT_TRUE(Acm->GetACMPresent());
  // Only the extra bytes beyond the seed's fixed head push it past this size; 30 more is enough to
  // exceed any format of the manager.
  const std::int32_t Largest = Acm->GetMaxFormatSize();
  // A seed with more extra bytes than any format of the manager.
  std::vector<BYTE> Seed(sizeof(WAVEFORMATEX) + Largest + 30, 0x11);
  WAVEFORMATEX Head{};
  MakePcmFormat(Head, 16, 2, 44100);
  Head.cbSize = static_cast<WORD>(Largest + 30);
  std::memcpy(Seed.data(), &Head, sizeof Head);
  const std::vector<BYTE> Mono = PcmFormat(16, 1, 22050);
  ScriptedChooser Chooser({Mono});
  ASSERT_TRUE(Acm->ChooseFormat(reinterpret_cast<const WAVEFORMATEX*>(Seed.data()), "Pick"));
  EXPECT_EQ(Acm->ChosenFormat(), Mono);
  // The buffer grows to fit the seed: sizeof(WAVEFORMATEX) plus Largest plus 30 bytes, the same as
  // Seed.size().
  EXPECT_EQ(Acm->GetMaxFormatSize(), static_cast<std::int32_t>(Seed.size()));
  ASSERT_EQ(Chooser.requests.size(), 1u);
  EXPECT_TRUE(Chooser.requests[0].fdwStyle & ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT);
  EXPECT_EQ(Chooser.titles[0], "Pick");
  EXPECT_EQ(Chooser.requests[0].fdwEnum, 0u) << "efAll restricts nothing";
  // The recorded seed is at least as long as Seed, because the grown buffer is at least
  // Seed.size() bytes.
  EXPECT_TRUE(std::equal(Seed.begin(), Seed.end(), Chooser.seeds[0].begin())) << "the chooser starts from the seed";
}

TEST(ChooseFormat, CancelFailureRetryAndRestriction) {
  FormsTestEnvironment Env;
  TComponentPtr<TMMACM> Acm(new TMMACM(nullptr));
  const std::vector<BYTE> Cd = PcmFormat(16, 2, 44100);
  const auto* CdFormat = reinterpret_cast<const WAVEFORMATEX*>(Cd.data());
  {
    // A nullopt answer is a cancel, so ChooseFormat returns false and nothing is chosen.
    ScriptedChooser Chooser({std::nullopt});
    EXPECT_FALSE(Acm->ChooseFormat(CdFormat, ""));
    EXPECT_EQ(Chooser.titles[0], std::nullopt) << "no title: the chooser's own";
    EXPECT_TRUE(Acm->ChosenFormat().empty());
  }
  {
    // An empty first answer is refused as a bad record; the second answer then succeeds.
    ScriptedChooser Chooser({std::vector<BYTE>{}, PcmFormat(8, 1, 11025)});
    EXPECT_TRUE(Acm->ChooseFormat(CdFormat, "")) << "a failure is tried once more";
    EXPECT_EQ(Chooser.calls, 2u);
  }
  {
    // Two refusals in a row exhaust the single retry, so ChooseFormat throws instead of returning.
    ScriptedChooser Chooser({std::vector<BYTE>{}, std::vector<BYTE>{}});
    try {
      Acm->ChooseFormat(CdFormat, "");
      ADD_FAILURE() << "two failures must raise";
    } catch (const EMMACMError& E) {
      EXPECT_STREQ(E.what(), "acmFormatChoose failed with error 11");
    }
  }
  {
    // The restriction stays set on the component and is used by this and later calls.
    Acm->SetEnumFormats(TMMACMEnumFormats::efConvert);
    ScriptedChooser Chooser({PcmFormat(16, 1, 44100)});
    EXPECT_TRUE(Acm->ChooseFormat(CdFormat, ""));
    EXPECT_EQ(Chooser.requests[0].fdwEnum, ACM_FORMATENUMF_CONVERT);
    // With efConvert, the start format itself is passed as the format to convert from.
    EXPECT_EQ(Chooser.enumFormats[0], Cd);
  }
}

// Without a format to start from, every restriction still runs the chooser; those that
// compare with a format are dropped.
TEST(ChooseFormat, EveryRestrictionWorksWithoutAFormat) {
  FormsTestEnvironment Env;
  TComponentPtr<TMMACM> Acm(new TMMACM(nullptr));
  // Each pair is a restriction and the fdwEnum expected when no format is given; efConvert,
  // efSuggest and efRestrict need a format, so they fall back to 0.
  const std::pair<TMMACMEnumFormats, DWORD> Cases[] = {
      {TMMACMEnumFormats::efAll, 0},
      {TMMACMEnumFormats::efInput, ACM_FORMATENUMF_INPUT},
      {TMMACMEnumFormats::efOutput, ACM_FORMATENUMF_OUTPUT},
      {TMMACMEnumFormats::efConvert, 0},
      {TMMACMEnumFormats::efSuggest, 0},
      {TMMACMEnumFormats::efRestrict, 0},
  };
  for (const auto& [Mode, Flags] : Cases) {
    SCOPED_TRACE(static_cast<int>(Mode));
    Acm->SetEnumFormats(Mode);
    ScriptedChooser Chooser({PcmFormat(8, 1, 11025)});
    // A null start format still opens the chooser, with no seed.
    ASSERT_TRUE(Acm->ChooseFormat(nullptr, ""));
    EXPECT_EQ(Chooser.requests[0].fdwEnum, Flags);
    EXPECT_TRUE(Chooser.enumFormats[0].empty());
    EXPECT_EQ(Acm->ChosenFormat(), PcmFormat(8, 1, 11025));
  }
}

TEST(ChooseFormat, WithoutTheManagerNothingIsAskedAndTheUserIsToldOnce) {
  FormsTestEnvironment Env;
  SetAcmPresence({false, 0});
  Env.MessageBoxes.Expect(AcmMissingText);
  TComponentPtr<TMMACM> Acm(new TMMACM(nullptr));
  SetAcmPresence({true, 0x04000000});
  // An empty script makes any chooser call throw, so the call count proves nothing was asked.
  ScriptedChooser Chooser({});
  EXPECT_FALSE(Acm->GetACMPresent());
  EXPECT_FALSE(Acm->ChooseFormat(nullptr, ""));
  EXPECT_EQ(Chooser.calls, 0u);

  // A version word of 0x01020000 is shown to the user as "Version 1.02" and is below the 2.00
  // required.
  SetAcmPresence({true, 0x01020000});
  Env.MessageBoxes.Expect(
      "This application requires Version 2.00 or greater of the Audio Compression Manager (ACM). The version "
      "installed on this system is Version 1.02. Most features of this application will not be available.");
  TComponentPtr<TMMACM> Old(new TMMACM(nullptr));
  SetAcmPresence({true, 0x04000000});
  EXPECT_FALSE(Old->GetACMPresent());
}

// The offer a dialog filters with: a format is listed only if CD audio can be converted to it.
bool FromCd(const WAVEFORMATEX& F) {
  WAVEFORMATEX Cd{};
  MakePcmFormat(Cd, 16, 2, 44100);
  return CanConvertFormat(&Cd, &F, true);
}

TEST(FormatDialog, ListsTagsThenTheirFormatsOnlyWhatTheOfferTakes) {
  FormsTestEnvironment Env;
  const std::vector<BYTE> Cd = PcmFormat(16, 2, 44100);
  ACMFORMATCHOOSE Request{};
  Request.cbStruct = sizeof Request;
  // A 64-byte buffer, large enough for PCM and for records with a few extra bytes.
  std::vector<BYTE> Buffer(64, 0);
  Request.pwfx = reinterpret_cast<WAVEFORMATEX*>(Buffer.data());
  Request.cbwfx = static_cast<DWORD>(Buffer.size());
  TAcmFormatDialog All(Request, &FromCd);
  const std::vector<std::string> Tags = All.TagNames();
  ASSERT_FALSE(Tags.empty());
  EXPECT_EQ(Tags[0], "PCM");
  EXPECT_NE(std::find(Tags.begin(), Tags.end(), "IMA ADPCM"), Tags.end());
  // Visits every listed format of every tag and checks it against the offer, so nothing the offer
  // refuses is listed.
  for (std::size_t T = 0; T < Tags.size(); ++T) {
    All.SelectTag(static_cast<int>(T));
    for (std::size_t I = 0; I < All.FormatNames().size(); ++I) {
      All.SelectFormat(static_cast<int>(I));
      const std::vector<BYTE> F = All.SelectedFormat();
      ASSERT_GE(F.size(), sizeof(WAVEFORMATEX));
      EXPECT_TRUE(FromCd(*reinterpret_cast<const WAVEFORMATEX*>(F.data()))) << Tags[T] << " " << All.FormatNames()[I];
    }
  }

  // Nothing the offer refuses is listed; a tag without formats is not listed at all.
  TAcmFormatDialog OnlyPcm(Request, [](const WAVEFORMATEX& F) { return F.wFormatTag == WAVE_FORMAT_PCM; });
  EXPECT_EQ(OnlyPcm.TagNames(), std::vector<std::string>{"PCM"});

  // Started from a format, that format is selected.
  const std::vector<BYTE> Mono = PcmFormat(16, 1, 22050);
  // Writes the mono record into the request's buffer and sets INITTOWFXSTRUCT, so the dialog
  // starts with that record selected.
  std::memcpy(Buffer.data(), Mono.data(), Mono.size());
  Request.fdwStyle = ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
  TAcmFormatDialog Seeded(Request, &FromCd);
  EXPECT_EQ(Seeded.SelectedFormat(), Mono);
}

}  // namespace
