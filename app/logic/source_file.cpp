#include "app/logic/source_file.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "app/logic/audio_chain.h"
#include "engine/pcm.h"
#include "media/audio_file.h"
#include "media/custom_file.h"
#include "media/file_refusal.h"
#include "platform/forms/dialogs.h"
#include "platform/vcl/component.h"

namespace {

// Why the player's roads can't take Format as the file source gives it; empty when they can.
std::string PlayerRoadRefusal(const WAVEFORMATEX& Format) {
  if (Format.nChannels > 2) return ChannelsInWords(Format.nChannels) + ": only mono and stereo can be played";
  if (Format.wFormatTag != WAVE_FORMAT_PCM || Format.wBitsPerSample != 16)
    return SampleKindInWords(Format) + ": only 8-bit and 16-bit PCM can be played";
  if (!IsSupportedPcmFormat(&Format))
    return std::to_string(Format.nSamplesPerSec) + " Hz: only 4000 to 100000 Hz can be played";
  return {};
}

}  // namespace

std::string SourceRefusal(const std::string& Source, const std::function<std::string()>& Load) {
  std::string Refusal;
  try {
    Refusal = Load();
  } catch (const std::exception& E) {
    Refusal = E.what();
  }
  if (Refusal.empty() || IsRefusalOf(Refusal, Source)) return Refusal;
  return FileRefusalText(Source, Refusal);
}

bool TakeSource(const std::string& Source, const std::function<std::string()>& Load) {
  const std::string Refusal = SourceRefusal(Source, Load);
  if (Refusal.empty()) return true;
  MessageDlg(Refusal, TMsgDlgType::mtWarning, mbOK);
  return false;
}

std::string LoadCheckedSource(TMMAudioFile& Source, const std::string& Name,
                              const std::function<std::string(const WAVEFORMATEX&)>& FormatRefusal) {
  {
    TComponentPtr<TMMAudioFile> Probe(new TMMAudioFile(nullptr));
    Probe->SetWidenEightBit(Source.GetWidenEightBit());
    Probe->SetFileName(Name);
    const WAVEFORMATEX* Format = Probe->GetWaveFormat();
    if (Probe->IsEmpty() || !Format) return NoAudioReason(Name);
    if (std::string Reason = FormatRefusal(*Format); !Reason.empty()) return Reason;
  }
  Source.SetFileName(Name);
  return Source.IsEmpty() ? NoAudioReason(Name) : std::string();
}

bool TakePlayerFile(TAudioChain& Chain, const std::string& Name) {
  TMMAudioFile& Source = *Chain.WavFilePlay;
  // Every road that reads the source links its output; the others leave it unlinked, and a
  // source nothing pulls takes a file without stopping them.
  if (Source.GetOutput()) Chain.CloseDrivers();
  const bool Taken = TakeSource(Name, [&] { return LoadCheckedSource(Source, Name, PlayerRoadRefusal); });
  if (!Taken) Source.CloseAudioFile();
  return Taken;
}

bool MeetPlayerFile(TAudioChain& Chain) {
  TMMAudioFile& Source = *Chain.WavFilePlay;
  if (Source.IsEmpty()) return false;
  if (!Source.ChangedSinceLoad()) return true;
  // Whatever moved, the file is taken as a load takes it now: a layout that still holds may
  // hold other samples, and another length, than the ones measured at the load.
  const std::string Name = Source.GetFileName();
  const std::int64_t Length = Source.GetLength();
  const WAVEFORMATEX* Was = Source.GetDecodedFormat();
  const std::vector<std::uint8_t> Format(reinterpret_cast<const std::uint8_t*>(Was),
                                         reinterpret_cast<const std::uint8_t*>(Was) + (Was ? sizeof *Was : 0));
  Chain.CloseDrivers();
  if (!NameIsOnDisk(Name)) {
    // Gone since it was taken: the box says so, not that it never was.
    Source.CloseAudioFile();
    TakeSource(Name, [&] { return kNoLongerThereReason; });
    return false;
  }
  if (!TakePlayerFile(Chain, Name)) return false;
  // A file that reads as before (its facts or bytes around its audio changed) keeps what
  // shows it, the position among them; any other is announced as a new file.
  const WAVEFORMATEX* Now = Source.GetDecodedFormat();
  const bool Same = Source.GetLength() == Length && Now && Format.size() == sizeof *Now &&
                    std::memcmp(Format.data(), Now, sizeof *Now) == 0;
  if (!Same) Chain.FileLoaded(false);
  return true;
}

bool PlayerFileReady(TAudioChain& Chain, const std::string& Shown, const std::string& NoFileText) {
  const TMMAudioFile& Source = *Chain.WavFilePlay;
  if (Shown.empty() || Source.IsEmpty() || Source.GetFileName() != Shown) {
    MessageDlg(NoFileText, TMsgDlgType::mtInformation, mbOK);
    return false;
  }
  return MeetPlayerFile(Chain);
}

std::string TakePlayChange(TMMAudioFile& Source) {
  if (!Source.TakeFileChange()) return {};
  return FileRefusalText(Source.GetFileName(), "changed while it was played");
}

bool TellPlayChange(TMMAudioFile& Source, bool Heard) {
  const std::string Change = TakePlayChange(Source);
  if (Change.empty() || !Heard) return false;
  MessageDlg(Change, TMsgDlgType::mtWarning, mbOK);
  return true;
}
