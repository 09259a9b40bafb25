// Every kind of file through the readers the roads share: the audio-file source the player,
// the refresh, the batch, the converter and the play list read through, and the wave file
// source the encoder reads through. Each file is taken and its whole audio comes out as a
// reference decoder gives it (and then the stream ends), or it is refused with one text
// that names it and says why. No cell may hang: every read is bounded by the test's own
// count of pulls.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/chain_fixtures.h"
#include "media/audio_file.h"
#include "media/file_kinds.h"
#include "media/wave_file.h"
#include "support/temp_dir.h"

namespace {

using filekinds::Bytes;

// What a source gave: the text of its refusal, or its format, every byte it read and
// whether it came to its end.
struct TOutcome {
  std::string Refusal;
  WAVEFORMATEX Format{};
  Bytes Audio;
  bool Ended = false;
};

// Far more pulls than any fixture needs: a source not done by then never ends.
constexpr int kPullBound = 2000;
constexpr std::int64_t kBufferBytes = 4096;

// Pulls Read until it gives no bytes, at most kPullBound times.
void ReadToEnd(TOutcome& Out, const std::function<std::int64_t(std::uint8_t*, bool&)>& Read) {
  Bytes Buffer(kBufferBytes);
  for (int Pulls = 0; Pulls < kPullBound; ++Pulls) {
    bool More = false;
    const std::int64_t N = Read(Buffer.data(), More);
    if (N <= 0) {
      Out.Ended = true;
      return;
    }
    Out.Audio.insert(Out.Audio.end(), Buffer.begin(), Buffer.begin() + N);
  }
}

// Names the file to a new source of kind TFile; null, with the refusal in Out, when refused.
template <class TFile>
TFile* Named(TComponent* Owner, const std::string& Name, TOutcome& Out) {
  auto* File = new TFile(Owner);
  try {
    File->SetFileName(Name);
  } catch (const std::exception& E) {
    Out.Refusal = E.what();
    return nullptr;
  }
  if (File->GetWaveFormat()) Out.Format = *File->GetWaveFormat();
  return File;
}

TOutcome ThroughAudioFile(const std::string& Name) {
  TOutcome Out;
  auto Owner = chaintest::MakeOwner();
  auto* File = Named<TMMAudioFile>(Owner.get(), Name, Out);
  if (!File) return Out;
  File->SetFadesOn(false);
  File->OpenChain(kBufferBytes);
  File->StartChain();
  ReadToEnd(Out, [File](std::uint8_t* Data, bool& More) { return File->ReadBuffer(Data, kBufferBytes, More); });
  File->StopChain();
  File->CloseChain();
  // The stream's closing buffer of silence is no part of the file's audio.
  if (Out.Audio.size() >= 4) Out.Audio.resize(Out.Audio.size() - 4);
  return Out;
}

TOutcome ThroughWaveFile(const std::string& Name) {
  TOutcome Out;
  auto Owner = chaintest::MakeOwner();
  auto* File = Named<TMMWaveFile>(Owner.get(), Name, Out);
  if (!File) return Out;
  File->Open();
  File->Start();
  chaintest::TTestBuffer Buffer(kBufferBytes);
  ReadToEnd(Out, [&](std::uint8_t* Data, bool& More) {
    chaintest::PullInto(File, Buffer, More);
    const DWORD N = Buffer.Header.wh.dwBytesRecorded;
    std::copy_n(Buffer.Data.begin(), N, Data);
    // The wave's own end: one short buffer of silence after the last sample, then no more.
    return More || N > 4 ? static_cast<std::int64_t>(N) : 0;
  });
  File->Stop();
  File->Close();
  return Out;
}

// The kinds a reader refuses, with the reason after the file's name; every other kind it
// takes whole.
using TRefusals = std::map<std::string, std::string>;

void ExpectEveryKind(const std::function<TOutcome(const std::string&)>& Road, const TRefusals& Refused,
                     bool Decodes) {
  RegisterWaveFileClass();
  testsupport::TempDir Dir;
  for (const filekinds::TFileKind& Kind : filekinds::Kinds()) {
    SCOPED_TRACE(Kind.Name);
    const std::string Path = Dir.File(std::string(Kind.Name) + ".wav");
    if (!Kind.Make(Path)) continue;
    const TOutcome Out = Road(Path);
    if (const auto It = Refused.find(Kind.Name); It != Refused.end()) {
      EXPECT_EQ(std::string(Kind.Name) + ".wav: " + It->second, Out.Refusal);
      continue;
    }
    ASSERT_EQ("", Out.Refusal);
    EXPECT_TRUE(Out.Ended) << "the stream comes to its end";
    const filekinds::TReference& R = Kind.Reference;
    if (R.Pcm.empty()) {
      EXPECT_EQ(Bytes{}, Out.Audio) << "no samples: it ends at once";
      continue;
    }
    // A reader that doesn't decode gives the samples as the file holds them.
    if (!Decodes && R.Tag == 1 && Out.Format.wFormatTag != 1) continue;
    EXPECT_EQ(R.Tag, Out.Format.wFormatTag);
    EXPECT_EQ(R.Bits, Out.Format.wBitsPerSample);
    EXPECT_EQ(R.Channels, Out.Format.nChannels);
    EXPECT_EQ(R.Rate, Out.Format.nSamplesPerSec);
    EXPECT_TRUE(R.Pcm == Out.Audio) << Out.Audio.size() << " bytes for " << R.Pcm.size();
  }
}

const char* const kNotValid = "This is not a valid Audiofile.";

TEST(FileRoads, EveryKindThroughTheAudioFileSource) {
  ExpectEveryKind(ThroughAudioFile,
                  {{"extensible fmt without its extra bytes", kNotValid},
                   {"extensible fmt cut after two extra bytes", kNotValid},
                   {"IMA ADPCM fmt without its extra bytes", kNotValid},
                   {"folder", "is a folder."},
                   {"pipe", "is not a file but a pipe or a device."},
                   {"link to nothing", "is a link to nothing."},
                   {"unreadable", "can't be read: permission denied."}},
                  true);
}

TEST(FileRoads, EveryKindThroughTheWaveFileSource) {
  const char* const Invalid = "Invalid wave file...";
  ExpectEveryKind(ThroughWaveFile,
                  {{"extensible fmt without its extra bytes", Invalid},
                   {"extensible fmt cut after two extra bytes", Invalid},
                   {"IMA ADPCM fmt without its extra bytes", Invalid},
                   {"folder", "is a folder."},
                   {"pipe", "is not a file but a pipe or a device."},
                   {"link to nothing", "is a link to nothing."},
                   {"unreadable", "can't be read: permission denied."}},
                  false);
}

}  // namespace
