// The conversion streams of the compression manager.

#include <map>
#include <memory>
#include <mutex>

#include "platform/acm/converter.h"
#include "platform/acm/format_tags.h"
#include "platform/acm/msacm.h"

namespace {

// One open stream. Lock makes Convert calls on the same stream run one at a time, while open,
// close and lookups take only TableLock.
struct Stream {
  std::mutex Lock;  // one conversion at a time per stream
  std::unique_ptr<AcmConverter> Converter;
};

// Live streams by handle: a closed or made-up handle is refused, and a stream closed on
// one thread while another converts on it lives until that conversion returns.
std::mutex TableLock;
std::map<HACMSTREAM, std::shared_ptr<Stream>>& Table() {
  static std::map<HACMSTREAM, std::shared_ptr<Stream>> Streams;
  return Streams;
}

// Returns a shared owner, so the stream outlives an acmStreamClose made after the lookup.
std::shared_ptr<Stream> Find(HACMSTREAM Handle) {
  std::lock_guard Guard(TableLock);
  const auto It = Table().find(Handle);
  return It == Table().end() ? nullptr : It->second;
}

// ASYNC passes the flag check and is then refused as unsupported rather than as an invalid flag.
constexpr DWORD kOpenFlags = ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_ASYNC | ACM_STREAMOPENF_NONREALTIME;
constexpr DWORD kConvertFlags = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;

}  // namespace

MMRESULT acmStreamOpen(HACMSTREAM* Handle, HACMDRIVER Driver, const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest,
                       const WAVEFILTER* Filter, DWORD_PTR /*Callback*/, DWORD_PTR /*Instance*/, DWORD Flags) {
  // Clearing the handle first leaves it null on every failure. QUERY only checks the pair, so it
  // may pass no handle.
  if (Handle) *Handle = nullptr;
  if (Driver) return MMSYSERR_INVALHANDLE;
  if (Flags & ~kOpenFlags) return MMSYSERR_INVALFLAG;
  if (!Source || !Dest || (!Handle && !(Flags & ACM_STREAMOPENF_QUERY))) return MMSYSERR_INVALPARAM;
  if (Filter || (Flags & ACM_STREAMOPENF_ASYNC)) return MMSYSERR_NOTSUPPORTED;
  if (!AcmFormatValid(*Source) || !AcmFormatValid(*Dest) || !AcmCanConvert(*Source, *Dest))
    return ACMERR_NOTPOSSIBLE;
  if (Flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
  auto Opened = std::make_shared<Stream>();
  Opened->Converter = CreateAcmConverter(*Source, *Dest, (Flags & ACM_STREAMOPENF_NONREALTIME) != 0);
  if (!Opened->Converter) return MMSYSERR_NOMEM;
  // The stream's address serves as its handle, and stays unique while the stream is in the table.
  const auto Id = reinterpret_cast<HACMSTREAM>(Opened.get());
  std::lock_guard Guard(TableLock);
  Table().emplace(Id, std::move(Opened));
  *Handle = Id;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM Handle, DWORD Flags) {
  if (Flags != 0) return MMSYSERR_INVALFLAG;
  std::lock_guard Guard(TableLock);
  // A second close of the same handle finds nothing and returns MMSYSERR_INVALHANDLE.
  return Table().erase(Handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT acmStreamSize(HACMSTREAM Handle, DWORD Input, DWORD* Output, DWORD Flags) {
  if (Flags != ACM_STREAMSIZEF_SOURCE) return MMSYSERR_NOTSUPPORTED;
  if (!Output) return MMSYSERR_INVALPARAM;
  const auto Found = Find(Handle);
  if (!Found) return MMSYSERR_INVALHANDLE;
  const std::uint64_t Bytes = Found->Converter->MaxOutputBytes(Input);
  // The bound is 64-bit, and a result that does not fit a DWORD is refused rather than truncated.
  if (Bytes > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
  *Output = static_cast<DWORD>(Bytes);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM Handle, ACMSTREAMHEADER* Header, DWORD Flags) {
  if (Flags != 0) return MMSYSERR_INVALFLAG;
  if (!Find(Handle)) return MMSYSERR_INVALHANDLE;
  if (!Header || Header->cbStruct != sizeof(ACMSTREAMHEADER) || (!Header->pbSrc && Header->cbSrcLength) ||
      (!Header->pbDst && Header->cbDstLength))
    return MMSYSERR_INVALPARAM;
  // The prepared lengths are kept in the driver-reserved words. Unprepare needs them unchanged,
  // while convert lets them only shrink.
  Header->dwReservedDriver[0] = Header->cbSrcLength;
  Header->dwReservedDriver[1] = Header->cbDstLength;
  Header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM Handle, ACMSTREAMHEADER* Header, DWORD Flags) {
  if (Flags != 0) return MMSYSERR_INVALFLAG;
  if (!Find(Handle)) return MMSYSERR_INVALHANDLE;
  if (!Header || Header->cbStruct != sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (!(Header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  if (Header->cbSrcLength != Header->dwReservedDriver[0] || Header->cbDstLength != Header->dwReservedDriver[1])
    return MMSYSERR_INVALPARAM;
  Header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM Handle, ACMSTREAMHEADER* Header, DWORD Flags) {
  if (Flags & ~kConvertFlags) return MMSYSERR_INVALFLAG;
  const auto Found = Find(Handle);
  if (!Found) return MMSYSERR_INVALHANDLE;
  if (!Header || Header->cbStruct != sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (!(Header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  if (Header->cbSrcLength > Header->dwReservedDriver[0] || Header->cbDstLength > Header->dwReservedDriver[1])
    return MMSYSERR_INVALPARAM;
  std::lock_guard Guard(Found->Lock);
  // DONE is cleared before the conversion and set after it, both under the stream lock. START
  // drops the converter's history, and END asks it to flush its tail.
  Header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  if (Flags & ACM_STREAMCONVERTF_START) Found->Converter->Reset();
  const AcmConverter::Result R = Found->Converter->Convert(Header->pbSrc, Header->cbSrcLength, Header->pbDst,
                                                           Header->cbDstLength, (Flags & ACM_STREAMCONVERTF_END) != 0);
  // Partial use is reported rather than treated as an error: source left over because the
  // destination was full stays unconverted.
  Header->cbSrcLengthUsed = R.SourceUsed;
  Header->cbDstLengthUsed = R.DestUsed;
  Header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}
