#pragma once
// Conversion of a stream of one wave format into another through one or more streams of
// the compression manager, going through an intermediate PCM format when no stream
// converts directly; and the format questions around it (do two formats differ, which PCM
// format does a format decode to, can one be converted into another, what are a format's
// names).
//
// Using a chain: CreateConversionChain; per block put at most InputBlockBytes of source
// data into InputBuffer and call ConvertChainBlock with that count; take
// LastOutputCount - OutputReadPosition bytes from OutputBuffer and advance
// OutputReadPosition; at the end of the source call ConvertChainBlockFinal (count 0 when
// nothing new) until it returns 0; ResetConversionChain after a seek; FreeConversionChain.
//
// Threads: a chain is used by one thread at a time; the format functions run on any
// thread. Nothing here raises: failures are a nil chain, -1 or False. All buffers of a
// chain are made when it is built, none while converting.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/acm/msacm.h"

// One stream of the chain. Its source area holds, in order: room for the bytes a
// conversion left unused (at most CarryCapacity, kept right before the new data), then
// the new data (NewCapacity bytes; for a later step this is the previous step's
// destination).
struct TACMConversionStep {
  std::vector<BYTE> Source;
  std::vector<BYTE> Dest;
  std::int64_t CarryCapacity = 0;
  std::int64_t NewCapacity = 0;
  // Unconverted source bytes kept for the next call.
  std::int64_t Leftover = 0;
  HACMSTREAM Stream = nullptr;
  ACMSTREAMHEADER Header{};

  BYTE* NewData() { return Source.data() + CarryCapacity; }
};

struct TACMConversionChain {
  // Where the caller puts each block of source data.
  BYTE* InputBuffer = nullptr;
  // The last step's destination: the converted data.
  BYTE* OutputBuffer = nullptr;
  // The most source bytes one call takes; a multiple of the source's block alignment.
  std::int64_t InputBlockBytes = 0;
  std::int64_t OutputBufferSize = 0;
  // Bytes the last call produced, and how many of them the user has taken out.
  std::int64_t LastOutputCount = 0;
  std::int64_t OutputReadPosition = 0;
  // Some step kept unconverted source bytes for the next call.
  bool Leftover = false;
  // A step consumed source bytes without producing anything.
  bool NoOutput = false;
  // InputBuffer is the first step's own new-data area (else the caller's, copied in).
  bool OwnsInput = false;
  std::vector<std::unique_ptr<TACMConversionStep>> Steps;
};
using PACMConversionChain = TACMConversionChain*;

// True when the compression manager is there in version 2.00 or later.
bool ACMAvailable();

// True when both are given and differ in tag, bits, channels or rate.
bool WaveFormatsDiffer(const WAVEFORMATEX* A, const WAVEFORMATEX* B);

// A PCM source is copied; else the PCM format the manager suggests for it, kept only when
// a stream from the source to it would open. All zero when there is none.
void SuggestPCMFormat(const WAVEFORMATEX* Source, WAVEFORMATEX& Pcm);

// Whether Source converts to Dest, directly or through intermediate PCM formats; True for
// formats that do not differ. RealTimeOnly refuses the manager's non-real-time streams.
bool CanConvertFormat(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, bool RealTimeOnly);

// A chain from Source to Dest; nil without the manager, without both formats, for
// formats that are identical, for a pair no path converts, or for a block size below one
// source block. InputBuffer may be the caller's block of at least BlockSize bytes, or
// nullptr for one of the chain's own.
PACMConversionChain CreateConversionChain(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, BYTE* InputBuffer,
                                          bool RealTimeOnly, std::int64_t BlockSize);
// Converts the Count bytes in the input buffer (at most InputBlockBytes are taken):
// the output bytes, -1 on a stream error or a nil chain. Sets Leftover and NoOutput.
std::int64_t ConvertChainBlock(PACMConversionChain Chain, std::int64_t Count);
// The same at the end of the source: consumes everything and flushes what the streams
// hold; call it until it returns 0. It leaves NoOutput alone.
std::int64_t ConvertChainBlockFinal(PACMConversionChain Chain, std::int64_t Count);
// Back to the state after the build: nothing to take, no leftovers, no stream history.
void ResetConversionChain(PACMConversionChain Chain);
// Closes the streams and frees everything; Chain becomes nil.
void FreeConversionChain(PACMConversionChain& Chain);

// The manager's names of the format's tag and of the format; the wave format helpers'
// names without the manager. False for nil.
bool GetWaveFormatNames(const WAVEFORMATEX* Format, std::string& TagName, std::string& FormatName);
