/*
 * Tests TMMLight, a light organ that splits each PCM block by FFT into bass, middle and treble
 * bands and shows each band's strength as the brightness of a round light. The fixture places one
 * on a panel and feeds it sine blocks tuned to a chosen FFT bin. It then reads brightness and
 * values from the organ and colours from the canvas palette, because lights are drawn with
 * animated palette entries rather than repainted pixels. Tests cover band borders, which light a
 * tone lights, saturation, geometry, sphere shading, decay modes, overflow counting, formats and a
 * saved picture.
 */
#include "displays/light.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "displays/display_test_support.h"
#include "engine/pcm.h"
#include "platform/gdi/device_context.h"
#include "platform/forms/controls_groups.h"

namespace {

using displaytest::EnsureApplication;
using displaytest::OutputFolder;

// Compared with palette entries read back through Entry.
constexpr COLORREF Black = RGB(0, 0, 0);

// An organ of the default size on a panel, fed 16-bit mono at 11025 Hz.
struct LightOrgan : displaytest::DisplayPanel {
  void SetUp() override {
    OpenPanel(240, 240);
    Light = Place<TMMLight>();
    displaytest::AssignPcm(Light, 16, 1, 11025);
  }

  // One block of a sine at FFT bin Bin: it falls on that bin alone (and its two window
  // neighbours).
  std::vector<std::int16_t> Tone(double Bin, double Amplitude) const {
    // With the rate given as N, SineFrames yields Bin cycles per N-sample block, so the tone lands
    // on bin Bin.
    const std::int32_t N = Light->GetFFTLength();
    return displaytest::SineFrames(static_cast<std::size_t>(N), Bin, N, Amplitude);
  }
  void Feed(const std::vector<std::int16_t>& Block) {
    // The byte length is twice the number of 16-bit values.
    Light->RefreshPcmData(Block.data(), static_cast<std::int64_t>(Block.size() * 2));
  }
  std::int32_t PixelIndex(int X, int Y) { return displaytest::CanvasPixel(Light, X, Y); }
  COLORREF Entry(int Index) {
    RGBQUAD q{};
    // Reads the single palette entry at Index from the DIB's colour table; the check requires
    // exactly one entry back.
    EXPECT_EQ(1u, GetDIBColorTable(Light->DIBCanvas()->Handle(), static_cast<UINT>(Index), 1, &q));
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  }
  // The colour the canvas shows at the centre of light j.
  COLORREF Shown(int j) {
    const POINT P = Light->LightCenter(j);
    return Entry(PixelIndex(P.x, P.y));
  }
  TMMLight* Light = nullptr;
};

TEST_F(LightOrgan, BandsSplitAtTheirBordersAndANarrowBandHasNone) {
  // One 128-sample block of 16-bit mono is 256 bytes.
  EXPECT_EQ(Light->BytesPerRefresh(), 256);
  struct Case {
    std::int32_t Length, Rate;
    std::int32_t First[3], End[3];
  } Cases[] = {
      {128, 11025, {0, 4, 13}, {4, 13, 63}},
      // 689 Hz per bin: bass and middle would both start at bin 0.
      {16, 11025, {0, -1, 2}, {0, 0, 7}},
      {4096, 44100, {0, 31, 106}, {31, 106, 2047}},
  };
  // At 128 points and 11025 Hz each bin is 86.1 Hz wide, putting bass in bins 0..3, middle in
  // 4..12 and treble in 13..62; at 16 points bins are 689 Hz wide and a First of −1 marks the
  // empty middle band.
  for (const Case& c : Cases) {
    Light->SetFFTLength(c.Length);
    Light->SetSampleRate(c.Rate);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(Light->BandFirst(j), c.First[j]) << c.Length << " band " << j;
      EXPECT_EQ(Light->BandEnd(j), c.End[j]) << c.Length << " band " << j;
    }
  }
  // Requested lengths are clamped to 8..4096 and taken down to a power of two: 1000 gives 512.
  for (auto [Asked, Got] : {std::pair{1000, 512}, {3, 8}, {10000, 4096}}) {
    Light->SetFFTLength(Asked);
    EXPECT_EQ(Light->GetFFTLength(), Got);
  }
}

TEST_F(LightOrgan, ToneLightsItsBandAndOnlyThatBand) {
  // 86.1 Hz per bin: bass bins 0..3, middle 4..12, treble 13..62.
  struct Case {
    double Bin;
    int Lit;
    COLORREF Colour;
  } Cases[] = {{2, TMMLight::Bass, RGB(255, 0, 0)},
               {8, TMMLight::Middle, RGB(0, 255, 0)},
               {30, TMMLight::Treble, RGB(255, 255, 0)}};
  for (const Case& c : Cases) {
    // Each loud tone lights only its band's light, at brightness 255 in that band's colour; the
    // other lights stay black at 0.
    Feed(Tone(c.Bin, 12000));
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(Shown(j), j == c.Lit ? c.Colour : Black) << "bin " << c.Bin << " light " << j;
      EXPECT_EQ(Light->LightBrightness(j), j == c.Lit ? 255 : 0) << "bin " << c.Bin << " light " << j;
    }
  }
  // A quiet tone lights its band partly.
  Feed(Tone(8, 300));
  EXPECT_GT(Light->LightBrightness(TMMLight::Middle), 0);
  EXPECT_LT(Light->LightBrightness(TMMLight::Middle), 255);
}

TEST_F(LightOrgan, TrebleKeepsItsLightWhenTheMiddleBandHasNoBins) {
  Light->SetFFTLength(16);
  ASSERT_EQ(Light->BandFirst(TMMLight::Middle), -1);
  // With the middle band empty, the treble light must still receive its own bins.
  Feed(Tone(5, 12000));  // 3445 Hz
  EXPECT_EQ(Light->LightBrightness(TMMLight::Treble), 255);
  EXPECT_EQ(Light->LightBrightness(TMMLight::Middle), 0);
  EXPECT_EQ(Shown(TMMLight::Treble), RGB(255, 255, 0));
  EXPECT_EQ(Shown(TMMLight::Middle), Black);
}

TEST_F(LightOrgan, LoudLowBlockSaturatesInsteadOfWrapping) {
  // Full-scale DC under a rectangular window gives 2 x 32767 in bin 0.
  Light->SetWindow(TMMFFTWindow::fwRectangular);
  // Bin 0 is held at 32767 rather than wrapping negative, so the bass light stays at full
  // brightness.
  Feed(std::vector<std::int16_t>(128, 32767));
  EXPECT_EQ(Light->BinValues()[0], 32767);
  EXPECT_EQ(Light->LightBrightness(TMMLight::Bass), 255);
}

TEST_F(LightOrgan, PaletteAnimationChangesThePictureNotThePixels) {
  const POINT P = Light->LightCenter(TMMLight::Bass);
  const RECT Inner = Light->InnerRect();
  Light->Widget()->grab();
  const TMMDIBCanvas* C = Light->DIBCanvas();
  // Copies the DIB's pixel bytes after the first paint.
  const std::vector<BYTE> Before(C->DIBBits(), C->DIBBits() + C->RowBytes() * C->GetHeight());
  Feed(Tone(2, 12000));
  // LightCenter is relative to the inner rectangle, so Inner shifts it into widget coordinates;
  // the pixel turns red here and black after silence.
  EXPECT_EQ(Light->Widget()->grab().toImage().pixel(Inner.left + P.x, Inner.top + P.y) & 0xFFFFFF, 0xFF0000u);
  Feed(std::vector<std::int16_t>(128, 0));
  EXPECT_EQ(Light->Widget()->grab().toImage().pixel(Inner.left + P.x, Inner.top + P.y) & 0xFFFFFF, 0u);
  EXPECT_EQ(0, std::memcmp(Before.data(), C->DIBBits(), Before.size())) << "only the palette may change";
}

TEST_F(LightOrgan, GeometryPlacesEachLightOnItsOwnEntry) {
  struct Case {
    int W, H;
    TMMLightArrange Arrange;
    POINT Centers[3];
    std::int32_t Radius;
  } Cases[] = {
      {194, 90, TMMLightArrange::laLine, {{32, 44}, {96, 44}, {160, 44}}, 27},
      {90, 194, TMMLightArrange::laLine, {{44, 32}, {44, 96}, {44, 160}}, 27},
      {194, 90, TMMLightArrange::laTriangle, {{74, 25}, {96, 63}, {118, 25}}, 17},
  };
  // On a 194 × 90 line the lights sit 64 pixels apart with radius 27; turning the size swaps the
  // axes, and the triangle uses radius 17.
  for (const Case& c : Cases) {
    Light->SetArrange(c.Arrange);
    Light->SetBounds(0, 0, c.W, c.H);
    ASSERT_EQ(Light->LightRadius(), c.Radius);
    for (int j = 0; j < 3; ++j) {
      const POINT P = Light->LightCenter(j);
      EXPECT_EQ(P.x, c.Centers[j].x) << c.W << "x" << c.H << " light " << j;
      EXPECT_EQ(P.y, c.Centers[j].y) << c.W << "x" << c.H << " light " << j;
      EXPECT_EQ(PixelIndex(P.x, P.y), Light->DIBCanvas()->AnimatedColorIndex(j));
      EXPECT_EQ(PixelIndex(P.x + c.Radius, P.y), Light->DIBCanvas()->AnimatedColorIndex(j)) << "rim";
      EXPECT_NE(PixelIndex(P.x + c.Radius + 2, P.y), Light->DIBCanvas()->AnimatedColorIndex(j));
    }
    // Pixel (0, 0) lies outside every light, and its entry is black.
    EXPECT_EQ(Entry(PixelIndex(0, 0)), Black) << "background";
  }
  // No room for a light: nothing but background.
  Light->SetArrange(TMMLightArrange::laLine);
  // 30 × 10 leaves no room for a light: radius 0, and every pixel along row 4 shares the
  // background index.
  Light->SetBounds(0, 0, 30, 10);
  EXPECT_EQ(Light->LightRadius(), 0);
  const std::int32_t Background = PixelIndex(0, 0);
  for (int x = 0; x < 28; ++x) EXPECT_EQ(PixelIndex(x, 4), Background) << x;
}

TEST_F(LightOrgan, SphereZonesShadeFromTheCentreAndStayInRange) {
  Light->SetKind(TMMLightKind::lkSphere);
  Light->SetZoneCount(100);  // three lights of 100 zones would not fit the palette
  // A request above the limit is capped at MaxZoneCount.
  EXPECT_EQ(Light->GetZoneCount(), TMMLight::MaxZoneCount);
  Light->SetZoneCount(60);
  struct Case {
    float Horz, Vert;
  } Cases[] = {{1.0f, 1.0f}, {0.01f, 1.0f}, {1.0f, 0.01f}, {3.0f, 0.5f}};
  for (const Case& c : Cases) {
    Light->SetSphereHorz(c.Horz);
    Light->SetSphereVert(c.Vert);
    Feed(Tone(2, 12000));
    std::int32_t Previous = -1;
    // Zone 0 is the outermost: red must not decrease towards zone 59, which reaches 255, for
    // extreme horizontal and vertical factors too.
    for (int z = 0; z < 60; ++z) {
      const COLORREF Colour = Entry(Light->DIBCanvas()->AnimatedColorIndex(z));
      // Only the red channel may be set in bass zones.
      EXPECT_EQ(Colour & 0xFFFF00, 0u) << "bass zones are red";
      EXPECT_GE(static_cast<std::int32_t>(GetRValue(Colour)), Previous) << c.Horz << "/" << c.Vert << " zone " << z;
      Previous = GetRValue(Colour);
    }
    EXPECT_EQ(Previous, 255) << c.Horz << "/" << c.Vert << ": the innermost zone at full brightness";
    EXPECT_EQ(Shown(TMMLight::Middle), Black);
  }
  // The rim of the default sphere is darker than its centre.
  Light->SetSphereHorz(1.0f);
  Light->SetSphereVert(1.0f);
  Feed(Tone(2, 12000));
  const POINT P = Light->LightCenter(TMMLight::Bass);
  EXPECT_EQ(Shown(TMMLight::Bass), RGB(255, 0, 0));
  // One radius from the centre the red is below half brightness.
  EXPECT_LT(GetRValue(Entry(PixelIndex(P.x + Light->LightRadius(), P.y))), 128);
}

TEST_F(LightOrgan, DecayModesAfterAToneStops) {
  Light->SetDecay(4);
  EXPECT_NEAR(Light->DecayFactor(), 0.5623, 1e-4);
  EXPECT_EQ(Light->AverageLength(), 6);
  Light->SetGainBass(0);  // values only
  struct Case {
    TMMDecayMode Mode;
    std::int32_t Decay;
    double AfterSilence;  // as a share of the tone's value
  } Cases[] = {{TMMDecayMode::dmNone, 4, 0.0},
               {TMMDecayMode::dmStepUp, 4, 0.5623},
               {TMMDecayMode::dmExponential, 4, 0.5623},
               {TMMDecayMode::dmUniform, 2, 0.5}};
  const auto Silence = std::vector<std::int16_t>(128, 0);
  for (const Case& c : Cases) {
    Light->SetDecayMode(c.Mode);
    Light->SetDecay(c.Decay);
    Light->ResetData();
    // Enough blocks to settle the exponential mode.
    for (int i = 0; i < 30; ++i) Feed(Tone(2, 8000));
    // Full is the settled bass value; a single silent block then shows how much each mode keeps,
    // for example 3000 × 0.5623 ≈ 1687 in step-up mode.
    const double Full = Light->LightValue(TMMLight::Bass);
    ASSERT_GT(Full, 3000);
    Feed(Silence);
    EXPECT_NEAR(Light->LightValue(TMMLight::Bass), Full * c.AfterSilence, 2 + Full * 0.002)
        << static_cast<int>(c.Mode);
  }
}

TEST_F(LightOrgan, OverflowFiresPerSampleAtTheTop) {
  struct Case {
    int Bits, Channels;
    TMMChannel Channel;
    std::vector<std::int16_t> Words;  // 8-bit cases: bytes packed two to a word
    int Expected;
  } Cases[] = {
      {16, 1, TMMChannel::chBoth, {32767, 32767, 100}, 2},
      {16, 1, TMMChannel::chBoth, {-32768, 32766}, 0},
      {16, 2, TMMChannel::chBoth, {32766, 32765, 32767, 32767}, 1},  // means 32765, 32767
      {16, 2, TMMChannel::chRight, {32767, 0}, 0},
      {8, 1, TMMChannel::chBoth, {static_cast<std::int16_t>(0xFFFF)}, 2},
  };
  // Only samples at the positive top fire, once each: two 32767s fire twice and −32768 never.
  // Both-channel stereo averages first, so (32766 + 32765)/2 = 32765 misses and (32767 + 32767)/2
  // fires once. The right channel of {32767, 0} is 0, and 0xFFFF holds two top 8-bit samples.
  int Fired = 0;
  Light->OnPcmOverflow = [&](TObject*) { ++Fired; };
  for (const Case& c : Cases) {
    displaytest::AssignPcm(Light, c.Bits, c.Channels, 11025);
    Light->SetChannel(c.Channel);
    // The block is BytesPerRefresh bytes, so half as many words.
    std::vector<std::int16_t> Block(static_cast<std::size_t>(Light->BytesPerRefresh() / 2), 0);
    // 0x8080 fills 8-bit blocks with 128, the unsigned centre, so only the case's own words can
    // reach the top.
    if (c.Bits == 8) std::fill(Block.begin(), Block.end(), static_cast<std::int16_t>(0x8080));
    std::copy(c.Words.begin(), c.Words.end(), Block.begin());
    Fired = 0;
    Feed(Block);
    EXPECT_EQ(Fired, c.Expected) << c.Bits << " bits, " << c.Channels << " channels";
  }
}

TEST_F(LightOrgan, FormatsAndShortBlocks) {
  WAVEFORMATEX F{};
  MakePcmFormat(F, 8, 2, 22050);
  Light->AssignWaveFormat(&F);
  EXPECT_EQ(Light->GetSampleRate(), 22050);
  EXPECT_EQ(Light->GetMode(), TMMMode::mStereo);
  EXPECT_EQ(Light->GetBitLength(), TMMBits::b8Bit);
  // 128 frames × 2 bytes of 8-bit stereo = 256.
  EXPECT_EQ(Light->BytesPerRefresh(), 256);
  // This tag is rejected with EMMLightError, and the rate stays 22050.
  F.wFormatTag = 0x55;
  try {
    Light->AssignWaveFormat(&F);
    FAIL();
  } catch (const EMMLightError& e) {
    EXPECT_STREQ(e.what(), "Invalid WaveFormat");
  }
  EXPECT_EQ(Light->GetSampleRate(), 22050);
  // A stream below the property's floor keeps its own rate for the bands.
  MakePcmFormat(F, 16, 1, 6000);
  Light->AssignWaveFormat(&F);
  EXPECT_EQ(Light->GetSampleRate(), 6000);
  // At 6000 Hz a 128-point bin is 46.9 Hz wide, so the middle band begins at bin 7.
  EXPECT_EQ(Light->BandFirst(TMMLight::Middle), 7);
  // Less than a block is not read.
  const auto Loud = Tone(2, 8000);
  // 255 bytes is one short of the 256-byte block, so the tone is not read and the bass stays dark.
  Light->RefreshPcmData(Loud.data(), 255);
  EXPECT_EQ(Light->LightBrightness(TMMLight::Bass), 0);
}

TEST_F(LightOrgan, FedToneIsGrabbedToPng) {
  Light->SetKind(TMMLightKind::lkSphere);
  Light->SetZoneCount(12);
  Light->Widget()->grab();
  Feed(Tone(2, 12000));
  // The quiet middle tone follows the bass tone, so the last block has no bass: the bass light
  // goes dark and the middle light shows only green.
  Feed(Tone(8, 2500));
  const QImage Picture = Light->Widget()->grab().toImage();
  ASSERT_EQ(Picture.size(), QSize(194, 90));
  const RECT Inner = Light->InnerRect();
  auto At = [&](int j) {
    const POINT P = Light->LightCenter(j);
    return Picture.pixel(Inner.left + P.x, Inner.top + P.y) & 0xFFFFFF;
  };
  EXPECT_EQ(At(TMMLight::Bass), 0u) << "the bass tone was followed by the middle one";
  EXPECT_GT(At(TMMLight::Middle) & 0x00FF00, 0u);
  EXPECT_EQ(At(TMMLight::Middle) & 0xFF00FF, 0u);
  EXPECT_EQ(At(TMMLight::Treble), 0u);
  // Written as light-tone.png in the test output folder.
  EXPECT_TRUE(Picture.save(QString::fromStdString((OutputFolder() / "light-tone.png").string())));
}

}  // namespace
