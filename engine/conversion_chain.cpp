/*
 * Converts a stream of one wave format into another by chaining compression-manager streams, and
 * answers format questions around that. FindPath asks whether one stream converts directly;
 * failing that, FindIntermediate picks a PCM format with the destination's channels and rate, and
 * the search goes on from it. CreateConversionChain opens one stream per format on that path. Each
 * step's source buffer holds a carry area followed by new data, and each step's prepared
 * destination is the next step's new-data area, so ConvertChain passes a block through the steps
 * in order without copying between them.
 */
#include "engine/conversion_chain.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/wave_format.h"

namespace {

// Room for a suggested format, as large as any format record a codec may answer with.
constexpr std::size_t kFormatRoom = 1025;
// Paths longer than this are answers no sane manager gives; refusing them bounds the search.
constexpr int kMaxSteps = 4;

using TFormatBytes = std::vector<BYTE>;

const WAVEFORMATEX* AsFormat(const TFormatBytes& F) { return reinterpret_cast<const WAVEFORMATEX*>(F.data()); }

TFormatBytes CopyOf(const WAVEFORMATEX* F) {
  const auto* Bytes = reinterpret_cast<const BYTE*>(F);
  return TFormatBytes(Bytes, Bytes + WaveFormatSize(F));
}

// QUERY makes acmStreamOpen only test whether the conversion is supported, opening no stream;
// without RealTimeOnly the manager's non-real-time converters count too.
DWORD OpenFlags(bool RealTimeOnly) {
  return ACM_STREAMOPENF_QUERY | (RealTimeOnly ? 0 : ACM_STREAMOPENF_NONREALTIME);
}

bool QueryOpens(const WAVEFORMATEX* S, const WAVEFORMATEX* D, bool RealTimeOnly) {
  return acmStreamOpen(nullptr, nullptr, S, D, nullptr, 0, 0, OpenFlags(RealTimeOnly)) == MMSYSERR_NOERROR;
}

// The PCM format with D's channels and rate that S goes through on its way to D.
bool FindIntermediate(const WAVEFORMATEX* S, const WAVEFORMATEX* D, bool RealTimeOnly, TFormatBytes& M) {
  // Zeroed room: fields the flags do not fix are left for the manager to fill in its suggestion.
  M.assign(kFormatRoom, 0);
  auto* Mid = reinterpret_cast<WAVEFORMATEX*>(M.data());
  const DWORD Fixed = ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC;
  if (S->wFormatTag == WAVE_FORMAT_PCM) {
    // A PCM source already at D's channels and rate has no intermediate to offer.
    if (D->nChannels == S->nChannels && D->nSamplesPerSec == S->nSamplesPerSec) return false;
    Mid->nChannels = D->nChannels;
    Mid->nSamplesPerSec = D->nSamplesPerSec;
    // Only channels and rate are fixed, so the answer may come in another tag; the PCM check below
    // turns that down.
    if (acmFormatSuggest(nullptr, S, Mid, kFormatRoom, Fixed) != MMSYSERR_NOERROR) return false;
    if (!QueryOpens(Mid, D, RealTimeOnly)) {
      // Retries with the other sample size: a suggestion of 16 bits is asked again at 8, any other
      // size at 16, and the other fields of the first answer stay.
      Mid->wBitsPerSample = Mid->wBitsPerSample == 16 ? 8 : 16;
      if (acmFormatSuggest(nullptr, S, Mid, kFormatRoom, Fixed | ACM_FORMATSUGGESTF_WBITSPERSAMPLE) != MMSYSERR_NOERROR)
        return false;
    }
  } else {
    Mid->wFormatTag = WAVE_FORMAT_PCM;
    Mid->nChannels = D->nChannels;
    Mid->nSamplesPerSec = D->nSamplesPerSec;
    if (acmFormatSuggest(nullptr, S, Mid, kFormatRoom, Fixed | ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR) {
      // With no PCM form at D's channels and rate, asks again for any PCM form with only the tag
      // fixed; a later step then changes channels or rate.
      std::fill(M.begin(), M.end(), 0);
      Mid->wFormatTag = WAVE_FORMAT_PCM;
      if (acmFormatSuggest(nullptr, S, Mid, kFormatRoom, ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR)
        return false;
    }
  }
  // Only a PCM format can be the way between two others.
  if (Mid->wFormatTag != WAVE_FORMAT_PCM) return false;
  // Trims the room to the suggested record's size, so the path stores exact format bytes.
  M.resize(static_cast<std::size_t>(WaveFormatSize(Mid)));
  return true;
}

// The formats after S on a way from S to D, each reached by one stream.
bool FindPath(const WAVEFORMATEX* S, const WAVEFORMATEX* D, bool RealTimeOnly, std::vector<TFormatBytes>& Path) {
  // Identical formats give no path, so CreateConversionChain returns nil for them and
  // CanConvertFormat answers them before asking.
  if (!WaveFormatsDiffer(S, D)) return false;
  if (QueryOpens(S, D, RealTimeOnly)) {
    Path.push_back(CopyOf(D));
    return true;
  }
  // With kMaxSteps 4, intermediates are tried only while the path holds 0, 1 or 2 formats, so a
  // path has at most four formats: three intermediates and the destination.
  if (static_cast<int>(Path.size()) + 1 >= kMaxSteps) return false;
  TFormatBytes M;
  // The intermediate must itself be one stream away from S; the rest of the way is searched from
  // it.
  if (!FindIntermediate(S, D, RealTimeOnly, M) || !QueryOpens(S, AsFormat(M), RealTimeOnly)) return false;
  Path.push_back(M);
  // An intermediate that matches D in tag, bits, channels and rate ends the path in place of D's
  // own bytes.
  if (!WaveFormatsDiffer(AsFormat(M), D)) return true;
  return FindPath(AsFormat(Path.back()), D, RealTimeOnly, Path);
}

// The most source bytes a conversion from S to T may leave unused: less than one source
// block, and for an encoder less than the source bytes of one destination block.
std::int64_t CarryBound(const WAVEFORMATEX* S, const WAVEFORMATEX* T) {
  // Example: 16-bit stereo PCM into PCM gives 4. Into an encoder with nBlockAlign 1024 at 4000
  // bytes per second from 176400 bytes per second, one destination block needs
  // ceil(1024*176400/4000) = 45159 source bytes, so the bound is 4 + 45159 + 4 = 45167.
  const std::int64_t Align = std::max<std::int64_t>(S->nBlockAlign, 1);
  std::int64_t Bound = Align;
  if (T->wFormatTag != WAVE_FORMAT_PCM && T->nAvgBytesPerSec > 0) {
    const std::int64_t PerBlock =
        (static_cast<std::int64_t>(T->nBlockAlign) * S->nAvgBytesPerSec + T->nAvgBytesPerSec - 1) / T->nAvgBytesPerSec;
    Bound += PerBlock + Align;
  }
  return Bound;
}

void FreeStep(TACMConversionStep& Step) {
  if (Step.Header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) {
    // Unprepare is given the lengths the code reads from the header's reserved driver fields,
    // because ConvertChain rewrites cbSrcLength and cbDstLength on every call.
    Step.Header.cbSrcLength = Step.Header.dwReservedDriver[0];
    Step.Header.cbDstLength = Step.Header.dwReservedDriver[1];
    acmStreamUnprepareHeader(Step.Stream, &Step.Header, 0);
  }
  if (Step.Stream) acmStreamClose(Step.Stream, 0);
  Step.Stream = nullptr;
}

std::int64_t ConvertChain(PACMConversionChain Chain, std::int64_t Count, bool Final) {
  if (!Chain || Chain->Steps.empty()) return -1;
  // Count is clamped: with InputBlockBytes 4096, a Count of 5000 converts 4096 new bytes and a
  // negative one converts only what was carried.
  std::int64_t New = std::clamp<std::int64_t>(Count, 0, Chain->InputBlockBytes);
  Chain->Leftover = false;
  // A final call keeps the NoOutput left by the calls before it.
  if (!Final) Chain->NoOutput = false;
  TACMConversionStep& First = *Chain->Steps.front();
  // A caller's buffer is copied into the first step's new-data area; when the chain owns its input
  // the data is already there.
  if (!Chain->OwnsInput && New > 0) std::memcpy(First.NewData(), Chain->InputBuffer, static_cast<std::size_t>(New));
  for (const auto& StepPtr : Chain->Steps) {
    TACMConversionStep& Step = *StepPtr;
    ACMSTREAMHEADER& H = Step.Header;
    // Carried bytes sit right before the new data, so the step reads them first: 3 carried and
    // 1024 new bytes make a 1027-byte source starting 3 bytes before NewData.
    BYTE* Src = Step.NewData() - Step.Leftover;
    const std::int64_t Length = Step.Leftover + New;
    H.pbSrc = Src;
    H.cbSrcLength = static_cast<DWORD>(Length);
    H.cbSrcLengthUsed = 0;
    // The whole destination is offered again, using the length the code reads as the prepared one.
    H.cbDstLength = H.dwReservedDriver[1];
    H.cbDstLengthUsed = 0;
    // Between blocks only whole source blocks are converted and the rest is carried; the final
    // call asks the stream to consume everything and flush.
    const DWORD Flags = Final ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN;
    if (acmStreamConvert(Step.Stream, &H, Flags) != MMSYSERR_NOERROR) return -1;
    // The manager converts synchronously; a header it did not finish is a failure, not a
    // reason to wait for ever.
    if (!(H.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE)) return -1;
    const std::int64_t Used = std::min<std::int64_t>(H.cbSrcLengthUsed, Length);
    const std::int64_t Out = std::min<std::int64_t>(H.cbDstLengthUsed, H.cbDstLength);
    const std::int64_t Left = Length - Used;
    if (Left > 0) {
      // A carry larger than the room before the new data cannot be kept, so the call fails.
      if (Left > Step.CarryCapacity) return -1;
      // memmove, as the unused tail and its new place may overlap.
      std::memmove(Step.NewData() - Left, Src + Used, static_cast<std::size_t>(Left));
      Step.Leftover = Left;
      Chain->Leftover = true;
    } else {
      Step.Leftover = 0;
      if (!Final && Out == 0 && Used > 0) Chain->NoOutput = true;
    }
    // This step wrote into the next step's new-data area, so its output is the next step's new
    // count; after the last step it is the chain's output.
    New = Out;
  }
  Chain->LastOutputCount = New;
  Chain->OutputReadPosition = 0;
  return New;
}

}  // namespace

// The high word of acmGetVersion holds major and minor version, so 0x0200 is version 2.00.
bool ACMAvailable() { return GetAcmPresence().Present && (acmGetVersion() >> 16) >= 0x0200; }

bool WaveFormatsDiffer(const WAVEFORMATEX* A, const WAVEFORMATEX* B) {
  // Nil on either side counts as not differing; fields other than these four, such as block
  // alignment or extra bytes, are not compared.
  if (!A || !B) return false;
  return A->wFormatTag != B->wFormatTag || A->wBitsPerSample != B->wBitsPerSample || A->nChannels != B->nChannels ||
         A->nSamplesPerSec != B->nSamplesPerSec;
}

void SuggestPCMFormat(const WAVEFORMATEX* Source, WAVEFORMATEX& Pcm) {
  // Cleared first, so every early return leaves the all-zero answer.
  Pcm = {};
  if (!Source) return;
  if (Source->wFormatTag == WAVE_FORMAT_PCM) {
    // Only the PCMWAVEFORMAT part is copied, leaving cbSize zero.
    std::memcpy(&Pcm, Source, sizeof(PCMWAVEFORMAT));
    return;
  }
  if (!ACMAvailable()) return;
  WAVEFORMATEX Suggested{};
  Suggested.wFormatTag = WAVE_FORMAT_PCM;
  if (acmFormatSuggest(nullptr, Source, &Suggested, sizeof(Suggested), ACM_FORMATSUGGESTF_WFORMATTAG) !=
      MMSYSERR_NOERROR)
    return;
  // Tested with non-real-time streams allowed.
  if (QueryOpens(Source, &Suggested, false)) Pcm = Suggested;
}

bool CanConvertFormat(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, bool RealTimeOnly) {
  if (!ACMAvailable() || !Source) return false;
  if (!WaveFormatsDiffer(Source, Dest)) return true;
  std::vector<TFormatBytes> Path;
  // The path found is discarded; only whether one exists matters.
  return FindPath(Source, Dest, RealTimeOnly, Path);
}

PACMConversionChain CreateConversionChain(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, BYTE* InputBuffer,
                                          bool RealTimeOnly, std::int64_t BlockSize) {
  if (!ACMAvailable() || !Source || !Dest) return nullptr;
  const std::int64_t Align = std::max<std::int64_t>(Source->nBlockAlign, 1);
  // Rounds down to whole source blocks: 1000 bytes at alignment 6 give 996; 3 bytes at alignment 4
  // give 0 and no chain.
  const std::int64_t Block = std::max<std::int64_t>(BlockSize, 0) / Align * Align;
  if (Block == 0 || Block > 0x3FFFFFFF) return nullptr;
  std::vector<TFormatBytes> Path;
  if (!FindPath(Source, Dest, RealTimeOnly, Path)) return nullptr;

  auto* Chain = new TACMConversionChain;
  Chain->InputBlockBytes = Block;
  std::int64_t New = Block;
  const WAVEFORMATEX* From = Source;
  // Buffers are allocated inside, so a bad_alloc frees the partly built chain instead of escaping.
  try {
    for (const TFormatBytes& To : Path) {
      auto Step = std::make_unique<TACMConversionStep>();
      const DWORD Flags = RealTimeOnly ? 0 : ACM_STREAMOPENF_NONREALTIME;
      if (acmStreamOpen(&Step->Stream, nullptr, From, AsFormat(To), nullptr, 0, 0, Flags) != MMSYSERR_NOERROR) {
        FreeConversionChain(Chain);
        return nullptr;
      }
      Step->CarryCapacity = CarryBound(From, AsFormat(To));
      Step->NewCapacity = New;
      DWORD DestSize = 0;
      // Carry room plus new data; the first step's new data is the input block, a later step's is
      // the previous step's destination size.
      const std::int64_t SourceSize = Step->CarryCapacity + Step->NewCapacity;
      // The manager's destination size for a full source area becomes this step's destination
      // length and the next step's NewCapacity.
      if (acmStreamSize(Step->Stream, static_cast<DWORD>(SourceSize), &DestSize, ACM_STREAMSIZEF_SOURCE) !=
              MMSYSERR_NOERROR ||
          DestSize == 0) {
        // The step is not in the chain yet, so it is freed on its own first.
        FreeStep(*Step);
        FreeConversionChain(Chain);
        return nullptr;
      }
      Step->Source.assign(static_cast<std::size_t>(SourceSize), 0);
      Chain->Steps.push_back(std::move(Step));
      New = DestSize;
      From = AsFormat(To);
    }
    // Each step writes straight into the next one's new-data area; the last into its own
    // destination, the chain's output.
    TACMConversionStep& Last = *Chain->Steps.back();
    Last.Dest.assign(static_cast<std::size_t>(New), 0);
    // Headers are prepared only once every step exists, since each destination points into the
    // next step's source buffer, which must not move afterwards.
    for (std::size_t I = 0; I < Chain->Steps.size(); ++I) {
      TACMConversionStep& Step = *Chain->Steps[I];
      const bool IsLast = I + 1 == Chain->Steps.size();
      ACMSTREAMHEADER& H = Step.Header;
      H = {};
      H.cbStruct = sizeof(ACMSTREAMHEADER);
      // The whole source area is prepared, so any pbSrc ConvertChain sets between carry room and
      // end lies inside it.
      H.pbSrc = Step.Source.data();
      H.cbSrcLength = static_cast<DWORD>(Step.Source.size());
      H.dwSrcUser = H.cbSrcLength;
      H.pbDst = IsLast ? Step.Dest.data() : Chain->Steps[I + 1]->NewData();
      H.cbDstLength = static_cast<DWORD>(IsLast ? Step.Dest.size() : Chain->Steps[I + 1]->NewCapacity);
      H.dwDstUser = H.cbDstLength;
      if (acmStreamPrepareHeader(Step.Stream, &H, 0) != MMSYSERR_NOERROR) {
        FreeConversionChain(Chain);
        return nullptr;
      }
    }
    Chain->OutputBuffer = Last.Dest.data();
    Chain->OutputBufferSize = New;
    // Without a caller's buffer, InputBuffer is the first step's new-data area and ConvertChain
    // copies nothing in.
    Chain->OwnsInput = InputBuffer == nullptr;
    Chain->InputBuffer = InputBuffer ? InputBuffer : Chain->Steps.front()->NewData();
  } catch (const std::bad_alloc&) {
    FreeConversionChain(Chain);
    return nullptr;
  }
  return Chain;
}

std::int64_t ConvertChainBlock(PACMConversionChain Chain, std::int64_t Count) {
  return ConvertChain(Chain, Count, false);
}

std::int64_t ConvertChainBlockFinal(PACMConversionChain Chain, std::int64_t Count) {
  return ConvertChain(Chain, Count, true);
}

void ResetConversionChain(PACMConversionChain Chain) {
  if (!Chain) return;
  // Whatever the last call produced counts as taken.
  Chain->OutputReadPosition = Chain->LastOutputCount;
  Chain->Leftover = Chain->NoOutput = false;
  for (const auto& Step : Chain->Steps) {
    Step->Leftover = 0;
    Step->Header.pbSrc = Step->NewData();
    Step->Header.cbSrcLength = 0;
    Step->Header.cbDstLength = Step->Header.dwReservedDriver[1];
    // A zero-length convert with START and END clears each stream's history; its result is not
    // checked.
    acmStreamConvert(Step->Stream, &Step->Header, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END);
  }
}

void FreeConversionChain(PACMConversionChain& Chain) {
  if (!Chain) return;
  // Steps are closed last to first before the chain and its buffers are deleted.
  for (auto It = Chain->Steps.rbegin(); It != Chain->Steps.rend(); ++It) FreeStep(**It);
  delete Chain;
  Chain = nullptr;
}

bool GetWaveFormatNames(const WAVEFORMATEX* Format, std::string& TagName, std::string& FormatName) {
  if (!Format) return false;
  TagName = FormatTagName(Format);
  FormatName = DescribeWaveFormat(Format);
  // Without the manager the helpers' names stand.
  if (!ACMAvailable()) return true;
  ACMFORMATTAGDETAILS Tag{};
  Tag.cbStruct = sizeof(Tag);
  Tag.dwFormatTag = Format->wFormatTag;
  // Names are taken up to the first zero or the array's end.
  if (acmFormatTagDetails(nullptr, &Tag, ACM_FORMATTAGDETAILSF_FORMATTAG) == MMSYSERR_NOERROR)
    TagName.assign(Tag.szFormatTag, strnlen(Tag.szFormatTag, sizeof(Tag.szFormatTag)));
  // An exact-size copy, because the details call takes a writable format pointer and its length.
  TFormatBytes Copy = CopyOf(Format);
  ACMFORMATDETAILS Details{};
  Details.cbStruct = sizeof(Details);
  Details.dwFormatTag = Format->wFormatTag;
  Details.pwfx = reinterpret_cast<WAVEFORMATEX*>(Copy.data());
  Details.cbwfx = static_cast<DWORD>(Copy.size());
  if (acmFormatDetails(nullptr, &Details, ACM_FORMATDETAILSF_FORMAT) == MMSYSERR_NOERROR)
    FormatName.assign(Details.szFormat, strnlen(Details.szFormat, sizeof(Details.szFormat)));
  return true;
}
