/*
 * Drives TMMEqualizer end to end. TRig wires an equalizer into a capture sink, pushes 16-bit PCM
 * through BufferReady in chosen buffer sizes and returns the captured samples. Tones and Noise
 * build reproducible input, and ToneDb measures the output level at one frequency. The groups
 * cover frequency response over third-octave bands, the "EQU" band-list stream and its refusal of
 * malformed data, property limits and change notices, and delay, reset, pull and channel behaviour
 * while streaming. Further groups cover settings changed from another thread, overflow reporting
 * on the main thread, and Assign.
 */
#include "engine/equalizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/dsp_thread.h"
#include "engine/mm_errors.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/threads.h"

namespace {

using namespace chaintest;

// Used both in the wave format and in the tone and measurement maths, so generated and measured
// frequencies agree.
constexpr int kRate = 44100;
// 10^(6/20) is about 1.9953, so halved it is about 0.99763, which is 20*log10 of about -0.0206 dB.
// Every expected level below therefore subtracts 0.02 dB from the band gain.
const double kFlatGain = std::pow(10.0, 6.0 / 20.0) / 2.0;  // -0.02 dB

// An equalizer pushing into a capture sink.
struct TRig {
  // Declared first because Eq and Sink are built with Owner.get(), and members are initialised in
  // declaration order. Eq and Sink are never deleted in this struct.
  TComponentPtr<TComponent> Owner = MakeOwner();
  TMMEqualizer* Eq = new TMMEqualizer(Owner.get());
  TCaptureSink* Sink = new TCaptureSink(Owner.get(), "Sink", nullptr);

  // Block align is 2 bytes per channel (16-bit samples). The FFT length is set before the format.
  explicit TRig(std::int32_t FFTLength = 2048, WORD Channels = 2) {
    Eq->SetOutput(Sink);
    Eq->SetFFTLength(FFTLength);
    const WAVEFORMATEX Fmt = PcmFormat(Channels, kRate, static_cast<WORD>(2 * Channels));
    Eq->SetWaveFormat(&Fmt);
  }
  // Open must precede Start; without Run the equalizer is not active.
  void Run() {
    Eq->Open();
    Eq->Start();
  }
  // Pushes Samples in buffers of the given byte sizes (cycled); returns what came out.
  std::vector<std::int16_t> Push(const std::vector<std::int16_t>& Samples, const std::vector<std::size_t>& Sizes) {
    // Cleared so that each call returns only the output of this push.
    Sink->Captured.clear();
    const auto* Bytes = reinterpret_cast<const std::uint8_t*>(Samples.data());
    const std::size_t Total = Samples.size() * 2;
    for (std::size_t Done = 0, K = 0; Done < Total; ++K) {
      // Sizes are cycled by K, and the last buffer is cut to what is left. For example, 40000
      // bytes in {8192} gives four buffers of 8192 and one of 7232.
      const std::size_t N = std::min(Sizes[K % Sizes.size()], Total - Done);
      // A new buffer per push; output accumulates in Sink->Captured, not in the buffer.
      TTestBuffer Buffer(N);
      std::memcpy(Buffer.Data.data(), Bytes + Done, N);
      Buffer.Header.wh.dwBytesRecorded = static_cast<DWORD>(N);
      Eq->BufferReady(Buffer.Hdr());
      Done += N;
    }
    // Integer division drops a trailing odd byte, if any.
    std::vector<std::int16_t> Out(Sink->Captured.size() / 2);
    std::memcpy(Out.data(), Sink->Captured.data(), Out.size() * 2);
    return Out;
  }
};

// A seeded mt19937 gives the same values on every call, so outputs of separate rigs or pushes can
// be compared bit for bit. Values lie in [-Amp, Amp] inclusive.
std::vector<std::int16_t> Noise(std::size_t Count, int Amp, unsigned Seed = 5) {
  std::mt19937 Rng(Seed);
  std::uniform_int_distribution<int> U(-Amp, Amp);
  std::vector<std::int16_t> S(Count);
  for (auto& V : S) V = static_cast<std::int16_t>(U(Rng));
  return S;
}

// Stereo frames of a sum of tones, the same in both channels.
std::vector<std::int16_t> Tones(std::size_t Frames, const std::vector<double>& Freqs, double Amp) {
  std::vector<std::int16_t> S(Frames * 2);
  for (std::size_t I = 0; I < Frames; ++I) {
    double V = 0;
    // Each tone has amplitude Amp, so the sum must stay inside int16 range. With 20 tones at 300
    // the peak is at most 6000.
    for (double F : Freqs) V += Amp * std::sin(2.0 * std::numbers::pi * F * static_cast<double>(I) / kRate);
    S[2 * I] = S[2 * I + 1] = static_cast<std::int16_t>(std::lround(V));
  }
  return S;
}

// Measures one tone's level in dB relative to Amp. It takes a Hann-windowed single-frequency DFT
// of one channel over Len frames starting at frame From. 2*|Sum|/WSum recovers the tone's
// amplitude because the window's sum normalises it. An untouched tone of amplitude Amp gives 0 dB;
// through a flat equalizer it gives about -0.02 dB.
double ToneDb(const std::vector<std::int16_t>& Y, int Channel, double Freq, std::size_t From, std::size_t Len,
              double Amp) {
  std::complex<double> Sum = 0;
  double WSum = 0;
  for (std::size_t I = 0; I < Len; ++I) {
    double W = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(I) / static_cast<double>(Len));
    // The phase uses the absolute frame index From+I, so the result does not depend on where the
    // window starts.
    double A = -2.0 * std::numbers::pi * Freq * static_cast<double>(From + I) / kRate;
    Sum += W * Y[(From + I) * 2 + Channel] * std::complex<double>(std::cos(A), std::sin(A));
    WSum += W;
  }
  return 20.0 * std::log10(2.0 * std::abs(Sum) / WSum / Amp);
}

// The 31 third-octave bands of a graphic equalizer, 20 Hz .. 20 kHz.
struct TBand {
  double Low, Centre, High;
};
std::vector<TBand> ThirdOctaves() {
  std::vector<TBand> B;
  for (int I = 0; I < 31; ++I) {
    // I = 17 gives the 1000 Hz centre. I = 0 gives about 19.7 Hz and I = 30 about 20159 Hz. Edges
    // at ±1/6 octave make neighbouring bands share their edges.
    double C = 1000.0 * std::pow(2.0, (I - 17) / 3.0);
    B.push_back({C * std::pow(2.0, -1.0 / 6.0), C, C * std::pow(2.0, 1.0 / 6.0)});
  }
  return B;
}

// --- Response ------------------------------------------------------------------------------

struct TResponseCase {
  const char* Name;
  // Gain in dB for a band index from 0 to 30.
  std::function<double(int Band)> Gain;
};

class EqualizerResponse : public ::testing::TestWithParam<TResponseCase> {};

// Tones at the band centres come out at the band's gain wherever the bins can show it:
// in bands at least 12 bins wide, or where every band within 6 bins has the same gain (the
// Hanning-shaped kernel of 513 taps smooths over about 4 bins).
TEST_P(EqualizerResponse, TonesAtBandCentresComeOutAtTheBandGain) {
  const TResponseCase& C = GetParam();
  TRig Rig(2048);
  // Hanning is chosen so the kernel smoothing matches the 4-bin estimate in the comment above.
  Rig.Eq->SetWindow(TMMFFTWindow::fwHanning);
  const std::vector<TBand> Bands = ThirdOctaves();
  for (int I = 0; I < 31; ++I)
    Rig.Eq->GetFilters()->Add(new TMMEQFilter(static_cast<float>(Bands[I].Low), static_cast<float>(Bands[I].High),
                                              static_cast<float>(C.Gain(I))));
  Rig.Run();

  // A 2048 setting runs at 1024 points (see the latency cases below), so one bin is about 43.07
  // Hz.
  const double BinWidth = kRate / 1024.0;
  std::vector<double> Freqs;
  std::vector<double> Want;
  for (int I = 0; I < 31; ++I) {
    const double F = Bands[I].Centre;
    // Centres below 100 Hz are not measured.
    if (F < 100 || F > 20000) continue;
    // Band width in bins, with the upper edge clipped at Nyquist (22050). For example, band 26
    // (centre 8000) spans about 7127..8980 Hz, roughly 43 bins, so it is wide. The 1 kHz band
    // spans about 891..1122 Hz, roughly 5.4 bins, so it is not.
    bool Wide = (std::min(Bands[I].High, kRate / 2.0) - Bands[I].Low) / BinWidth >= 12;
    bool Even = true;
    for (int J = 0; J < 31; ++J)
      if (Bands[J].High > F - 6 * BinWidth && Bands[J].Low < F + 6 * BinWidth && C.Gain(J) != C.Gain(I)) Even = false;
    if (!Wide && !Even) continue;
    Freqs.push_back(F);
    Want.push_back(C.Gain(I) - 0.02);
  }
  // Guards against a gain setting that leaves too few measurable tones for the check to mean
  // anything.
  ASSERT_GE(Freqs.size(), 8u);
  const double Amp = 300;
  // 40000 frames in 8192-byte buffers. Measuring from frame 4096 over 32768 frames skips the
  // 768-frame start-up delay and ends at 36864, inside the input.
  const std::vector<std::int16_t> Out = Rig.Push(Tones(40000, Freqs, Amp), {8192});
  for (std::size_t K = 0; K < Freqs.size(); ++K)
    for (int Ch = 0; Ch < 2; ++Ch)
      EXPECT_NEAR(ToneDb(Out, Ch, Freqs[K], 4096, 32768, Amp), Want[K], 0.4)
          << C.Name << ": " << Freqs[K] << " Hz, channel " << Ch;
}

// Band 26 is centred at 8000 Hz and band 24 at about 5040 Hz. Smile gives -6 dB at band 15 and +6
// dB at bands 0 and 30.
INSTANTIATE_TEST_SUITE_P(
    Settings, EqualizerResponse,
    ::testing::Values(TResponseCase{"Flat", [](int) { return 0.0; }},
                      TResponseCase{"Boost8k", [](int B) { return B == 26 ? 12.0 : 0.0; }},
                      TResponseCase{"Cut5k", [](int B) { return B == 24 ? -12.0 : 0.0; }},
                      TResponseCase{"Smile", [](int B) { return 12.0 * (B - 15) * (B - 15) / 225.0 - 6.0; }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// --- Stream --------------------------------------------------------------------------------

// Little-endian bytes of the stored band list.
struct TBytes {
  std::vector<std::uint8_t> B;
  TBytes& Raw(std::string_view S) {
    B.insert(B.end(), S.begin(), S.end());
    return *this;
  }
  TBytes& U8(std::uint8_t V) {
    B.push_back(V);
    return *this;
  }
  TBytes& I16(std::int16_t V) {
    auto U = static_cast<std::uint16_t>(V);
    // Low byte first.
    return U8(static_cast<std::uint8_t>(U)).U8(static_cast<std::uint8_t>(U >> 8));
  }
  TBytes& I32(std::int32_t V) {
    auto U = static_cast<std::uint32_t>(V);
    for (int I = 0; I < 4; ++I) U8(static_cast<std::uint8_t>(U >> (8 * I)));
    return *this;
  }
  // Copies the float's bit pattern unchanged into the little-endian int32 writer.
  TBytes& F32(float V) {
    std::uint32_t U;
    std::memcpy(&U, &V, 4);
    return I32(static_cast<std::int32_t>(U));
  }
  // One band record: a length-prefixed class name, an enabled byte, then low, high and gain as
  // floats. With the default name this is 1 + 11 + 1 + 12 = 25 bytes.
  TBytes& Band(std::uint8_t Enabled, float Lo, float Hi, float Gain, std::string_view Name = "TMMEQFilter") {
    return U8(static_cast<std::uint8_t>(Name.size())).Raw(Name).U8(Enabled).F32(Lo).F32(Hi).F32(Gain);
  }
};

// The main window's stored equalizer: 48 bytes.
TBytes MainWindowStream() {
  // 4 magic + 1 + 4-byte description length + 8 for "Untitled" + 4 FFT length + 2 band count + 25
  // for one band = 48 bytes.
  return TBytes().Raw(std::string_view("EQU\0", 4)).U8(1).I32(8).Raw("Untitled").I32(2048).I16(1).Band(1, 20, 25, 0);
}

void ReadInto(TMMEQFilterList* List, const std::vector<std::uint8_t>& Bytes) {
  TMemoryStream S;
  S.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  // Rewound so that ReadData starts at the magic.
  S.SetPosition(0);
  List->ReadData(&S);
}

std::vector<std::uint8_t> Written(TMMEQFilterList* List) {
  TMemoryStream S;
  List->WriteData(&S);
  return S.Bytes();
}

TEST(EqualizerStream, MainWindowBandListReadsAndWritesBackByteForByte) {
  TRig Rig;
  int Changes = 0;
  Rig.Eq->OnChange = [&](TObject*) { ++Changes; };
  const std::vector<std::uint8_t> Stored = MainWindowStream().B;
  ASSERT_EQ(Stored.size(), 48u);
  ReadInto(Rig.Eq->GetFilters(), Stored);
  // A whole list read raises exactly one change notice.
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Rig.Eq->GetDescription(), "Untitled");
  EXPECT_EQ(Rig.Eq->GetFFTLength(), 2048);
  ASSERT_EQ(Rig.Eq->GetFilters()->GetCount(), 1);
  const TMMEQFilter* B = Rig.Eq->GetFilters()->GetItem(0);
  EXPECT_EQ(B->GetLowFreq(), 20.0f);
  EXPECT_EQ(B->GetHighFreq(), 25.0f);
  EXPECT_EQ(B->GetGain(), 0.0f);
  EXPECT_TRUE(B->GetEnabled());
  // Writing back yields the very bytes that were read.
  EXPECT_EQ(Written(Rig.Eq->GetFilters()), Stored);
}

TEST(EqualizerStream, BandsRoundTripThroughTheStream) {
  TRig Rig;
  Rig.Eq->SetDescription("Live room");
  Rig.Eq->SetFFTLength(512);
  auto* Off = new TMMEQFilter(100.5f, 200.25f, -3.5f);
  Off->SetEnabled(false);
  Rig.Eq->GetFilters()->Add(Off);
  Rig.Eq->GetFilters()->Add(new TMMEQFilter(1000, 2000, 7.75f));
  const std::vector<std::uint8_t> Bytes = Written(Rig.Eq->GetFilters());

  TRig Copy;
  ReadInto(Copy.Eq->GetFilters(), Bytes);
  EXPECT_EQ(Copy.Eq->GetDescription(), "Live room");
  EXPECT_EQ(Copy.Eq->GetFFTLength(), 512);
  ASSERT_EQ(Copy.Eq->GetFilters()->GetCount(), 2);
  EXPECT_FALSE(Copy.Eq->GetFilters()->GetItem(0)->GetEnabled());
  EXPECT_EQ(Copy.Eq->GetFilters()->GetItem(0)->GetHighFreq(), 200.25f);
  EXPECT_EQ(Copy.Eq->GetFilters()->GetItem(1)->GetGain(), 7.75f);
  EXPECT_EQ(Written(Copy.Eq->GetFilters()), Bytes);
}

TEST(EqualizerStream, AnyNonZeroEnabledByteMeansEnabled) {
  TRig Rig;
  ReadInto(Rig.Eq->GetFilters(),
           TBytes().Raw(std::string_view("EQU\0", 4)).U8(1).I32(0).I32(256).I16(1).Band(2, 50, 60, 3).B);
  EXPECT_TRUE(Rig.Eq->GetFilters()->GetItem(0)->GetEnabled());
  const std::vector<std::uint8_t> Bytes = Written(Rig.Eq->GetFilters());
  // The last 12 bytes are the three floats, so Bytes.size()-13 is the enabled byte. It is written
  // back as 1, not as the 2 that was read.
  EXPECT_EQ(Bytes[Bytes.size() - 13], 1);  // the byte before the three singles
}

struct TBadStream {
  const char* Name;
  std::vector<std::uint8_t> Bytes;
  // Selects EClassNotFound instead of EStreamError as the expected exception.
  bool ClassNotFound = false;
};

std::vector<TBadStream> BadStreams() {
  const float Nan = std::numeric_limits<float>::quiet_NaN();
  const float Inf = std::numeric_limits<float>::infinity();
  const std::string_view Magic("EQU\0", 4);
  // Cases in order: a wrong magic, nothing at all, and a negative description length. A length of
  // 0x7FFFFFF0 with only 3 bytes behind it. A negative band count, and a count of 32767 with only
  // one band. A second band cut short after 5 of its 11 name bytes, and a header cut short inside
  // the description. A NaN gain, an infinite low frequency, and a class name with no registered
  // class. Indices 0 and 8 are used by the tests below.
  std::vector<TBadStream> Cases = {
      {"WrongMagic", TBytes().Raw(std::string_view("OBJ\0", 4)).U8(1).I32(0).I32(256).I16(0).B},
      {"Empty", {}},
      {"NegativeLength", TBytes().Raw(Magic).U8(1).I32(-5).I32(256).I16(0).B},
      {"LengthPastTheEnd", TBytes().Raw(Magic).U8(1).I32(0x7FFFFFF0).Raw("abc").B},
      {"NegativeCount", TBytes().Raw(Magic).U8(1).I32(0).I32(256).I16(-1).B},
      {"HugeCount", TBytes().Raw(Magic).U8(1).I32(0).I32(256).I16(32767).Band(1, 1, 2, 3).B},
      {"TruncatedBand", TBytes().Raw(Magic).U8(1).I32(0).I32(256).I16(2).Band(1, 1, 2, 3).U8(11).Raw("TMMEQ").B},
      {"TruncatedHeader", TBytes().Raw(Magic).U8(1).I32(4).Raw("ab").B},
      {"NanGain", TBytes().Raw(Magic).U8(1).I32(0).I32(256).I16(1).Band(1, 1, 2, Nan).B},
      {"InfiniteFrequency", TBytes().Raw(Magic).U8(1).I32(0).I32(256).I16(1).Band(1, Inf, 2, 0).B},
      {"UnknownClass", TBytes().Raw(Magic).U8(1).I32(0).I32(256).I16(1).Band(1, 1, 2, 3, "TMMNoSuchBand").B, true},
  };
  return Cases;
}

// A bad stream raises its error and leaves bands, Description and FFTLength as they were.
TEST(EqualizerStream, MalformedStreamsAreRefusedAndChangeNothing) {
  // A fresh rig per case, so one case's partial read cannot affect the next.
  for (const TBadStream& C : BadStreams()) {
    TRig Rig(1024);
    Rig.Eq->SetDescription("Kept");
    Rig.Eq->GetFilters()->Add(new TMMEQFilter(300, 400, 5));
    int Changes = 0;
    // Attached after setup, so only notices caused by the read are counted.
    Rig.Eq->OnChange = [&](TObject*) { ++Changes; };
    if (C.ClassNotFound)
      EXPECT_THROW(ReadInto(Rig.Eq->GetFilters(), C.Bytes), EClassNotFound) << C.Name;
    else
      EXPECT_THROW(ReadInto(Rig.Eq->GetFilters(), C.Bytes), EStreamError) << C.Name;
    EXPECT_EQ(Changes, 0) << C.Name;
    EXPECT_EQ(Rig.Eq->GetDescription(), "Kept") << C.Name;
    EXPECT_EQ(Rig.Eq->GetFFTLength(), 1024) << C.Name;
    ASSERT_EQ(Rig.Eq->GetFilters()->GetCount(), 1) << C.Name;
    EXPECT_EQ(Rig.Eq->GetFilters()->GetItem(0)->GetGain(), 5.0f) << C.Name;
  }
  // The wrong magic says so.
  TRig Rig;
  try {
    // Index 0 is WrongMagic.
    ReadInto(Rig.Eq->GetFilters(), BadStreams()[0].Bytes);
  } catch (const EStreamError& E) {
    EXPECT_STREQ(E.what(), "Invalid Object stream");
  }
}

// After a refused stream the equalizer still hears its bands.
TEST(EqualizerStream, BandNoticesStillWorkAfterARefusedStream) {
  TRig Rig;
  auto* Band = new TMMEQFilter(300, 400, 5);
  Rig.Eq->GetFilters()->Add(Band);
  // Index 8 is NanGain.
  EXPECT_THROW(ReadInto(Rig.Eq->GetFilters(), BadStreams()[8].Bytes), EStreamError);
  int Changes = 0;
  Rig.Eq->OnChange = [&](TObject*) { ++Changes; };
  // The band kept from before the refused read still notifies its equalizer.
  Band->SetGain(6);
  EXPECT_EQ(Changes, 1);
}

// --- Properties and notices ----------------------------------------------------------------

TEST(Equalizer, PropertiesStartAtTheirDefaultsAndAreLimited) {
  TComponentPtr<TComponent> Owner = MakeOwner();
  auto* Eq = new TMMEqualizer(Owner.get());
  EXPECT_TRUE(Eq->GetEnabled());
  // An unset equalizer reports 4000, the lower limit of the rate range checked below.
  EXPECT_EQ(Eq->GetSampleRate(), 4000);
  EXPECT_EQ(Eq->GetFFTLength(), 256);
  EXPECT_EQ(Eq->GetDescription(), "Untitled");
  EXPECT_EQ(Eq->GetChannel(), TMMChannel::chBoth);
  EXPECT_EQ(Eq->GetWindow(), TMMFFTWindow::fwHamming);
  EXPECT_FALSE(Eq->GetActive());
  EXPECT_TRUE(Eq->PublishesLink("Input") && Eq->PublishesLink("Output"));

  struct Case {
    std::int32_t Set, Want;
  } Lengths[] = {{5000, 4096}, {100, 64}, {7, 8}, {-3, 8}, {1024, 1024}, {1500, 1024}};
  for (const Case& C : Lengths) {
    Eq->SetFFTLength(C.Set);
    EXPECT_EQ(Eq->GetFFTLength(), C.Want) << C.Set;
  }
  // Rates are clamped to 4000..100000.
  Case Rates[] = {{1000, 4000}, {200000, 100000}, {22050, 22050}};
  for (const Case& C : Rates) {
    Eq->SetSampleRate(C.Set);
    EXPECT_EQ(Eq->GetSampleRate(), C.Want) << C.Set;
  }
}

TEST(Equalizer, FormatMustBeSixteenBitPcm) {
  TComponentPtr<TComponent> Owner = MakeOwner();
  auto* Eq = new TMMEqualizer(Owner.get());
  WAVEFORMATEX Eight = PcmFormat(2, 22050, 2);
  Eight.wBitsPerSample = 8;
  try {
    Eq->SetWaveFormat(&Eight);
    ADD_FAILURE() << "8-bit format taken";
  } catch (const EMMEqualizerError& E) {
    EXPECT_STREQ(E.what(), "Invalid WaveFormat");
  }
  // A refused format leaves no format in place.
  EXPECT_EQ(Eq->GetWaveFormat(), nullptr);
  // Three channels with 16-bit samples is refused as well.
  WAVEFORMATEX Odd = PcmFormat(3, 22050, 6);
  EXPECT_THROW(Eq->SetWaveFormat(&Odd), EMMEqualizerError);

  const WAVEFORMATEX Good = PcmFormat(2, 22050, 4);
  Eq->SetWaveFormat(&Good);
  EXPECT_EQ(Eq->GetSampleRate(), 22050);
  Eq->SetWaveFormat(nullptr);
  // Clearing the format keeps the rate taken from the last format.
  EXPECT_EQ(Eq->GetSampleRate(), 22050);
}

// Without a format it can filter (none, or four channels) the node opens inactive and
// passes buffers untouched.
TEST(Equalizer, UnusableFormatsLeaveItInactiveAndPassingThrough) {
  // Case 0 has no format and case 1 has four channels. The +12 dB band would change the output if
  // either one filtered.
  for (int Case = 0; Case < 2; ++Case) {
    TRig Rig(256);
    if (Case == 0) {
      Rig.Eq->SetWaveFormat(nullptr);
    } else {
      const WAVEFORMATEX Quad = PcmFormat(4, kRate, 8);
      Rig.Eq->SetWaveFormat(&Quad);
    }
    Rig.Eq->GetFilters()->Add(new TMMEQFilter(0, 20000, 12));
    Rig.Run();
    EXPECT_FALSE(Rig.Eq->GetActive()) << Case;
    const std::vector<std::int16_t> In = Noise(4000, 9000);
    EXPECT_EQ(Rig.Push(In, {4000}), In) << Case;
  }
}

TEST(Equalizer, BandChangesNotifyOnlyWhenSomethingChanged) {
  TRig Rig(256);
  auto* Band = new TMMEQFilter(2000, 8000, 0);
  Rig.Eq->GetFilters()->Add(Band);
  Rig.Run();
  int Changes = 0;
  Rig.Eq->OnChange = [&](TObject*) { ++Changes; };

  // None of these three calls changes a value, so none notifies.
  Band->SetValue(2, 0.0f);
  Band->SetValues(2000, 8000, 0);
  Band->SetEnabled(true);
  EXPECT_EQ(Changes, 0);
  // Index 2 changing from 0 to -12 counts as one change; index 7 below does not exist and is
  // ignored.
  Band->SetValue(2, -12.0f);
  EXPECT_EQ(Changes, 1);
  Band->SetValue(7, 99.0f);  // no such value
  EXPECT_EQ(Changes, 1);

  TRig Other;
  Other.Eq->GetFilters()->Add(new TMMEQFilter(1, 2, 3));
  Other.Eq->GetFilters()->Add(new TMMEQFilter(4, 5, 6));
  // The bands are copied: the copies report to Rig, and Other's bands keep their own values.
  Rig.Eq->SetFilters(Other.Eq->GetFilters());
  EXPECT_EQ(Changes, 2) << "a list assignment is one notice";
  ASSERT_EQ(Rig.Eq->GetFilters()->GetCount(), 2);
  EXPECT_EQ(Rig.Eq->GetFilters()->GetItem(1)->GetGain(), 6.0f);
  Rig.Eq->GetFilters()->GetItem(1)->SetGain(1.0f);
  EXPECT_EQ(Changes, 3) << "copied bands report to their own equalizer";
  EXPECT_EQ(Other.Eq->GetFilters()->GetItem(1)->GetGain(), 6.0f);
}

// Bands changed inside an update pair of the list reach the kernel in one design, and the
// sound is bit for bit that of the same changes made one by one: overlapping bands, a band
// changed twice, a band whose range shrank (its old bins keep their gain), a band switched
// off. A pair that adds a band applies every band afresh, also in one design.
TEST(Equalizer, BandChangesInAnUpdatePairDesignOnceAndSoundAsOneByOne) {
  // The 31 third-octave bands at 0 dB, plus two identical 15–17 kHz bands (indices 31 and 32) that
  // overlap each other and bands 29 and 30.
  auto Build = [](TRig& Rig) {
    for (const TBand& B : ThirdOctaves())
      Rig.Eq->GetFilters()->Add(new TMMEQFilter(static_cast<float>(B.Low), static_cast<float>(B.High), 0));
    Rig.Eq->GetFilters()->Add(new TMMEQFilter(15000, 17000, 0));
    Rig.Eq->GetFilters()->Add(new TMMEQFilter(15000, 17000, 0));
    Rig.Run();
  };
  auto Change = [](TMMEQFilterList* L) {
    // Gains run from -12 to 12; for example, band 3 gets 21 - 12 = 9.
    for (int I = 0; I < L->GetCount(); ++I) L->GetItem(I)->SetGain(static_cast<float>((I * 7) % 25 - 12));
    // Band 20 is widened and then narrowed, so bins outside 2000–3000 must keep the gain they were
    // last given.
    L->GetItem(20)->SetValues(2000, 8000, -12);
    L->GetItem(20)->SetValues(2000, 3000, 6);
    L->GetItem(31)->SetGain(9);
    L->GetItem(32)->SetGain(-9);
    L->GetItem(31)->SetGain(-3);
    L->GetItem(5)->SetEnabled(false);
  };
  const std::vector<std::int16_t> In = Noise(16000, 6000);

  TRig OneByOne(2048), Batched(2048);
  Build(OneByOne);
  Build(Batched);
  Change(OneByOne.Eq->GetFilters());
  int Notices = 0;
  Batched.Eq->OnChange = [&](TObject*) { ++Notices; };
  // Baseline for counting how many kernels the batch designs.
  const std::uint64_t Before = Batched.Eq->GetKernelDesigns();
  {
    // The guard brackets the changes; when it leaves scope the list designs once and notifies
    // once.
    TMMUpdateGuard Pair(*Batched.Eq->GetFilters());
    Change(Batched.Eq->GetFilters());
  }
  EXPECT_EQ(Batched.Eq->GetKernelDesigns() - Before, 1u);
  EXPECT_EQ(Notices, 1);
  // Batched and one-by-one changes must give identical samples for the same noise.
  EXPECT_EQ(Batched.Push(In, {8192}), OneByOne.Push(In, {8192}));

  const std::uint64_t Idle = Batched.Eq->GetKernelDesigns();
  { TMMUpdateGuard Pair(*Batched.Eq->GetFilters()); }
  EXPECT_EQ(Batched.Eq->GetKernelDesigns(), Idle) << "a pair without changes designs nothing";

  {
    TMMUpdateGuard Pair(*Batched.Eq->GetFilters());
    Batched.Eq->GetFilters()->GetItem(0)->SetGain(12);
    // Adding a band inside the pair makes every band apply afresh, still in a single design.
    Batched.Eq->GetFilters()->Add(new TMMEQFilter(100, 200, -6));
  }
  EXPECT_EQ(Batched.Eq->GetKernelDesigns() - Idle, 1u);
  // A rig that is built fresh and given the same bands through Assign serves as the reference for
  // applying afresh.
  TRig Fresh(2048);
  Build(Fresh);
  {
    TMMUpdateGuard Pair(*Fresh.Eq->GetFilters());
    for (int I = 0; I < Batched.Eq->GetFilters()->GetCount(); ++I) {
      if (I >= Fresh.Eq->GetFilters()->GetCount()) Fresh.Eq->GetFilters()->Add(new TMMEQFilter);
      Fresh.Eq->GetFilters()->GetItem(I)->Assign(*Batched.Eq->GetFilters()->GetItem(I));
    }
  }
  // Clears Batched's stream history so that it starts from the same empty state as Fresh, which
  // has not streamed yet.
  Batched.Eq->Reset();
  EXPECT_EQ(Batched.Push(In, {8192}), Fresh.Push(In, {8192})) << "after a new band every band counts afresh";
}

// A band's gain acts at once while streaming; disabling it puts its range back to 0 dB,
// enabling it again brings its gain back.
TEST(Equalizer, BandGainEnabledAndDisabledActsOnItsRange) {
  TRig Rig(2048);
  auto* Band = new TMMEQFilter(2000, 8000, 0);
  Rig.Eq->GetFilters()->Add(Band);
  Rig.Run();
  const double Amp = 3000;
  // A 4000 Hz tone at amplitude 3000, measured from frame 2048 over 8192 frames, which is past the
  // 768-frame delay.
  auto Level = [&] {
    return ToneDb(Rig.Push(Tones(12000, {4000}, Amp), {8192}), 0, 4000, 2048, 8192, Amp);
  };
  EXPECT_NEAR(Level(), -0.02, 0.2);
  Band->SetGain(-12);
  EXPECT_NEAR(Level(), -12.02, 0.3);
  Band->SetEnabled(false);
  EXPECT_NEAR(Level(), -0.02, 0.2);
  Band->SetEnabled(true);
  EXPECT_NEAR(Level(), -12.02, 0.3);
}

// --- Streaming -----------------------------------------------------------------------------

// Flat: the input scaled by -0.02 dB and delayed by the fixed 3N/4 frames, the same for
// buffers of odd sizes as for one buffer holding everything.
TEST(Equalizer, FlatPassesTheSignalWithAFixedDelayWhateverTheBufferSizes) {
  const std::vector<std::int16_t> In = Tones(20000, {440, 3000}, 6000);
  TRig Whole(2048);
  Whole.Run();
  const std::vector<std::int16_t> Want = Whole.Push(In, {In.size() * 2});
  // 768 is 3/4 of 1024, the length that a 2048 setting runs at.
  const std::size_t Delay = 512 + 256;
  for (std::size_t I = 0; I < 20000; ++I)
    for (int C = 0; C < 2; ++C) {
      double Expected = I < Delay ? 0.0 : kFlatGain * In[(I - Delay) * 2 + C];
      // The ±1.01 tolerance absorbs the rounding to int16.
      ASSERT_NEAR(Want[I * 2 + C], Expected, 1.01) << "frame " << I;
    }
  TRig Cut(2048);
  Cut.Run();
  // Byte counts of 6, 4098 and 2 are not multiples of the 4-byte stereo frame, and 1236 is 309
  // frames. Frames are therefore split across buffers, yet the output must match the single-buffer
  // run exactly.
  EXPECT_EQ(Cut.Push(In, {8192, 1236, 6, 4098, 30000, 2}), Want);
}

// The latency it states is the delay it gives: 3N/4 for the length the filter runs at, and
// none where it does not filter.
TEST(Equalizer, LatencyIsTheDelayOfTheFilterItWouldRun) {
  struct TCase {
    const char* Name;
    std::int32_t FFTLength;
    bool Enabled;
    WORD Channels;  // 0: no format
    std::int32_t Latency;
  };
  // 300 rounds down to 256, giving 3*256/4 = 192. A disabled equalizer, a missing format or four
  // channels give 0.
  const TCase Cases[] = {
      {"2048 runs at 1024", 2048, true, 2, 768}, {"256", 256, true, 1, 192}, {"300 runs at 256", 300, true, 2, 192},
      {"disabled", 2048, false, 2, 0},           {"no format", 2048, true, 0, 0}, {"four channels", 2048, true, 4, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRig Rig(C.FFTLength);
    Rig.Eq->SetEnabled(C.Enabled);
    const WAVEFORMATEX Fmt = PcmFormat(C.Channels, kRate, static_cast<WORD>(2 * C.Channels));
    Rig.Eq->SetWaveFormat(C.Channels ? &Fmt : nullptr);
    EXPECT_EQ(C.Latency, Rig.Eq->GetLatency());
  }
  TRig Rig(256);
  Rig.Run();
  // One click at frame 0 in both channels, followed by silence.
  std::vector<std::int16_t> Click(2000 * 2, 0);
  Click[0] = Click[1] = 20000;
  const std::vector<std::int16_t> Out = Rig.Push(Click, {4000});
  const auto Peak = std::max_element(Out.begin(), Out.end()) - Out.begin();
  // Out interleaves two channels, and max_element returns the first maximum, the left sample. So
  // the peak index is twice the delay in frames.
  EXPECT_EQ(Rig.Eq->GetLatency() * 2, Peak);
}

TEST(Equalizer, DisabledPassesUntouchedAndReEnablingStartsClean) {
  TRig Rig(256);
  Rig.Eq->GetFilters()->Add(new TMMEQFilter(0, 20000, -6));
  Rig.Run();
  const std::vector<std::int16_t> In = Noise(6000, 10000);
  // Output from a fresh start, kept as the reference for a clean restart.
  const std::vector<std::int16_t> First = Rig.Push(In, {1000});
  Rig.Eq->SetEnabled(false);
  EXPECT_EQ(Rig.Push(In, {1000}), In);
  Rig.Eq->SetEnabled(true);
  // Matching First shows that re-enabling discarded the history left over from before.
  EXPECT_EQ(Rig.Push(In, {1000}), First);
}

TEST(Equalizer, StartAndResetClearTheStream) {
  TRig Rig(512);
  Rig.Run();
  const std::vector<std::int16_t> In = Noise(5000, 10000);
  const std::vector<std::int16_t> First = Rig.Push(In, {2048});
  // 333 samples in one 666-byte buffer leave the filter mid-frame and mid-block before each
  // clearing call.
  Rig.Push(Noise(333, 10000, 9), {666});
  Rig.Eq->Reset();
  EXPECT_EQ(Rig.Push(In, {2048}), First);
  Rig.Push(Noise(333, 10000, 9), {666});
  Rig.Eq->Stop();
  Rig.Eq->Start();
  EXPECT_EQ(Rig.Push(In, {2048}), First);
}

// Pulled buffers are filtered after the pull, as pushed ones before the push.
TEST(Equalizer, PulledBuffersAreFilteredLikePushedOnes) {
  const std::vector<std::int16_t> In = Noise(8000, 10000);
  TRig Pushed(256);
  Pushed.Eq->GetFilters()->Add(new TMMEQFilter(1000, 5000, 9));
  Pushed.Run();
  const std::vector<std::int16_t> Want = Pushed.Push(In, {4096});

  TComponentPtr<TComponent> Owner = MakeOwner();
  std::vector<std::uint8_t> Bytes(In.size() * 2);
  std::memcpy(Bytes.data(), In.data(), Bytes.size());
  // The source hands out In's bytes when the equalizer pulls.
  auto* Source = new TFakeSource(Owner.get(), "Source", nullptr, Bytes);
  auto* Eq = new TMMEqualizer(Owner.get());
  Eq->SetFFTLength(256);
  Eq->SetInput(Source);
  const WAVEFORMATEX Fmt = PcmFormat(2, kRate, 4);
  // Only the source is given a format. Output equal to the pushed result requires the equalizer to
  // filter with this format.
  Source->SetWaveFormat(&Fmt);
  Eq->GetFilters()->Add(new TMMEQFilter(1000, 5000, 9));
  Eq->Open();
  Eq->Start();
  std::vector<std::int16_t> Got;
  TTestBuffer Buffer(4096);
  bool More = true;
  // Stops when PullInto fails or the source reports no more data.
  while (More && PullInto(Eq, Buffer, More)) {
    const auto* S = reinterpret_cast<const std::int16_t*>(Buffer.Data.data());
    Got.insert(Got.end(), S, S + Buffer.Header.wh.dwBytesRecorded / 2);
  }
  EXPECT_EQ(Got, Want);
}

TEST(Equalizer, ChannelSelectsTheFilteredSide) {
  const std::vector<std::int16_t> In = Noise(4000, 10000);
  for (TMMChannel Ch : {TMMChannel::chLeft, TMMChannel::chRight}) {
    TRig Rig(256);
    Rig.Eq->GetFilters()->Add(new TMMEQFilter(0, 22050, -20));
    Rig.Eq->SetChannel(Ch);
    Rig.Run();
    const std::vector<std::int16_t> Out = Rig.Push(In, {1000});
    // Kept is the index of the unfiltered channel within a frame: filtering left keeps right (1),
    // and filtering right keeps left (0).
    const std::size_t Kept = Ch == TMMChannel::chLeft ? 1 : 0;
    for (std::size_t I = 0; I < In.size(); I += 2) ASSERT_EQ(Out[I + Kept], In[I + Kept]) << I;
    double Filtered = 0, Original = 0;
    // Starts at sample 2000 (frame 1000), past the 192-frame delay.
    for (std::size_t I = 2000; I < In.size(); I += 2) {
      Filtered += std::abs(Out[I + 1 - Kept]);
      Original += std::abs(In[I + 1 - Kept]);
    }
    // -20 dB is a tenth of the amplitude, so a fifth leaves room for leakage.
    EXPECT_LT(Filtered, Original / 5);
  }
}

// The main thread changes the length (which replaces the filter), the window, Enabled and
// band gains while another thread streams: nothing is used after it was freed.
TEST(Equalizer, SettingsChangeSafelyWhileAnotherThreadStreams) {
  TRig Rig(1024);
  auto* Band = new TMMEQFilter(500, 3000, 0);
  Rig.Eq->GetFilters()->Add(Band);
  Rig.Sink->SetInput(nullptr);  // the capture sink is not meant for two threads
  Rig.Run();
  std::atomic<bool> Stop{false};
  // Counts pushed buffers, so the main thread can wait until the streamer has actually run.
  std::atomic<int> Buffers{0};
  std::thread Streamer([&] {
    const std::vector<std::int16_t> In = Noise(2048, 12000);
    TTestBuffer Buffer(In.size() * 2);
    while (!Stop) {
      std::memcpy(Buffer.Data.data(), In.data(), Buffer.Data.size());
      Buffer.Header.wh.dwBytesRecorded = static_cast<DWORD>(Buffer.Data.size());
      Rig.Eq->BufferReady(Buffer.Hdr());
      ++Buffers;
    }
  });
  // The lengths jump between small and large sizes, each of which replaces the filter.
  const std::int32_t Lengths[] = {64, 2048, 8, 512, 256};
  for (int I = 0; I < 200; ++I) {
    Rig.Eq->SetFFTLength(Lengths[I % 5]);
    Rig.Eq->SetWindow(static_cast<TMMFFTWindow>(I % 7));
    Rig.Eq->SetEnabled(I % 3 != 0);
    Band->SetGain(static_cast<float>(I % 25) - 12.0f);
    if (I % 50 == 0) Rig.Eq->Reset();
  }
  while (Buffers < 50) std::this_thread::yield();
  Stop = true;
  Streamer.join();
  // Close after the streamer has joined must leave the equalizer inactive.
  Rig.Eq->Close();
  EXPECT_FALSE(Rig.Eq->GetActive());
}

class TClippingThread : public TMMDSPThread {
 public:
  explicit TClippingThread(TMMEqualizer* Eq) : TMMDSPThread(Eq), eq_(Eq) {}
  // -1 means Run has not reached the read yet.
  std::atomic<int> OverflowsSeenAfterPush{-1};
  std::atomic<int>* Overflows = nullptr;

 protected:
  void Run() override {
    // 30000 amplitude through the +20 dB band below is far beyond int16 range, so it clips.
    const std::vector<std::int16_t> In = Tones(8192, {1000}, 30000);
    TTestBuffer Buffer(In.size() * 2);
    std::memcpy(Buffer.Data.data(), In.data(), Buffer.Data.size());
    Buffer.Header.wh.dwBytesRecorded = static_cast<DWORD>(Buffer.Data.size());
    eq_->BufferReady(Buffer.Hdr());
    // Read right after BufferReady returns. A value of 1 shows that the handler had already run on
    // the main thread before the push came back.
    OverflowsSeenAfterPush = Overflows->load();
  }

 private:
  TMMEqualizer* eq_;
};

// Clipping on a DSP thread runs OnPcmOverflow on the main thread while that thread waits.
TEST(Equalizer, OverflowIsReportedOnTheMainThread) {
  TRig Rig(256);
  Rig.Eq->GetFilters()->Add(new TMMEQFilter(0, 20000, 20));
  Rig.Run();
  const DWORD Main = GetCurrentThreadId();
  std::atomic<int> Overflows{0};
  std::atomic<DWORD> RanOn{0};
  Rig.Eq->OnPcmOverflow = [&](TObject* Sender) {
    EXPECT_EQ(Sender, Rig.Eq);
    RanOn = GetCurrentThreadId();
    ++Overflows;
  };
  TClippingThread Thread(Rig.Eq);
  Thread.Overflows = &Overflows;
  Thread.Resume();
  // WaitFor serves the main queue, which is where OnPcmOverflow runs.
  Thread.WaitFor();
  // One report for the whole 8192-frame buffer, not one per clipped sample.
  EXPECT_EQ(Overflows, 1);
  EXPECT_EQ(Thread.OverflowsSeenAfterPush, 1);
  EXPECT_EQ(RanOn, Main);

  // Quiet audio raises nothing (once the loud tail has left the filter).
  Rig.Eq->Reset();
  Rig.Push(Tones(4096, {1000}, 100), {8192});
  EXPECT_EQ(Overflows, 1);
}

TEST(Equalizer, AssignCopiesTheSettingsOfAnotherEqualizer) {
  TRig From;
  From.Eq->SetChannel(TMMChannel::chRight);
  From.Eq->SetEnabled(false);
  From.Eq->SetDescription("Hall");
  From.Eq->SetFFTLength(1024);
  From.Eq->SetWindow(TMMFFTWindow::fwBlackman);
  From.Eq->GetFilters()->Add(new TMMEQFilter(10, 20, 30));
  From.Eq->SetSampleRate(48000);
  TComponentPtr<TComponent> Owner = MakeOwner();
  auto* To = new TMMEqualizer(Owner.get());
  // Copies channel, enabled, description, length, window, bands and sample rate.
  To->Assign(From.Eq);
  EXPECT_EQ(To->GetChannel(), TMMChannel::chRight);
  EXPECT_FALSE(To->GetEnabled());
  EXPECT_EQ(To->GetDescription(), "Hall");
  EXPECT_EQ(To->GetFFTLength(), 1024);
  EXPECT_EQ(To->GetWindow(), TMMFFTWindow::fwBlackman);
  ASSERT_EQ(To->GetFilters()->GetCount(), 1);
  EXPECT_EQ(To->GetFilters()->GetItem(0)->GetGain(), 30.0f);
  EXPECT_EQ(To->GetSampleRate(), 48000);
  // From.Sink is not an equalizer, so nothing changes.
  To->Assign(From.Sink);  // anything else is ignored
  EXPECT_EQ(To->GetDescription(), "Hall");
}

}  // namespace
