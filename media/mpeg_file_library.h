#pragma once
// The binding of the MPEG decoder library "DOREZE32.DLL": loaded by name on first use,
// every mpeg_ function resolved, and the probes that read a file's stream information
// through a short-lived decoder handle.
//
// Threads: any thread may load, probe and read; the binding is set up under a lock. A
// failure to load is told to the user once, on the main thread (posted there when the
// failing call runs elsewhere); each later use tries to load again, silently.

#include <cstdint>
#include <string>

#include "media/custom_file.h"
#include "outside/include/mpeg_decoder_api.h"

struct TMpegLibrary {
  MPEG_VERSION_FN Version;
  MPEG_INIT_FN Init;
  MPEG_DONE_FN Done;
  MPEG_SET_DECRYPT_CALLBACK_FN SetDecryptCallback;
  MPEG_SET_DECRYPT_MODE_FN SetDecryptMode;
  MPEG_CLEAR_FN Clear;
  MPEG_SET_TRAILING_HEADER_FN SetTrailingHeader;
  MPEG_SET_FILE_OFFSET_FN SetFileOffset;
  MPEG_SET_EXACT_POSITION_FN SetExactPosition;
  MPEG_SET_FILE_NAME_FN SetFileName;
  MPEG_GET_FILE_NAME_FN GetFileName;
  MPEG_GET_EMPTY_FN GetEmpty;
  MPEG_GET_FILE_INFO_FN GetFileInfo;
  MPEG_SET_CHANNEL_MODE_FN SetChannelMode;
  MPEG_GET_CHANNEL_MODE_FN GetChannelMode;
  MPEG_SET_POSITION_FN SetPosition;
  MPEG_GET_POSITION_FN GetPosition;
  MPEG_OPEN_FILE_FN OpenFile;
  MPEG_OPEN_FILE_DESCRIPTOR_FN OpenFileDescriptor;
  MPEG_CHECK_FILE_FN CheckFile;
  MPEG_CHECK_READ_FN CheckRead;
  MPEG_CLOSE_FILE_FN CloseFile;
  MPEG_RESET_FILE_FN ResetFile;
  MPEG_READ_DATA_BYTES_FN ReadDataBytes;
  MPEG_READ_DATA_BYTES_EX_FN ReadDataBytesEx;
  MPEG_ABORT_READ_DATA_FN AbortReadData;
  MPEG_GET_DONE_FN GetDone;
  MPEG_SCAN_FILE_FN ScanFile;
  MPEG_SCAN_FILE_EX_FN ScanFileEx;
  MPEG_ENCRYPT_FILE_FN EncryptFile;
  MPEG_READ_ID3_TAG_FN ReadID3Tag;
  MPEG_GET_ERROR_TEXT_FN GetErrorText;
};

// The values handed to mpeg_Init: one for objects made at design time (and the probes),
// one for those made at run time.
constexpr std::int32_t MpegInitDesignValue = 0x4D504744;  // "MPGD"
constexpr std::int32_t MpegInitRunValue = 0x4D504752;     // "MPGR"

// The message when the library cannot be loaded, and when it is too old or incomplete.
inline constexpr const char* MpegLoadErrorText = "Unable to load DOREZE32.DLL";
inline constexpr const char* MpegVersionErrorText = "Invalid Mpeg Decoder DLL version";

// Loads and binds the library unless it is bound; whether it is bound. A library that is
// missing, older than version 25 or lacks one of the mpeg_ functions is not bound.
bool LoadMpegLibrary();
// The bound functions; only after LoadMpegLibrary returned true.
const TMpegLibrary& MpegLibrary();
// Unbinds and frees the library, as the end of the process does; the next use loads it
// again and a failure is told again. Refused (false) while a decoder handle is alive.
bool FreeMpegLibrary();

// A decoder handle through the bound library, counted so that the library stays bound
// while one is alive. Value goes in as the init value and comes back as the library's code.
MPEG_HANDLE MpegInitHandle(std::int32_t& Value, MPEG_CHANGE_CALLBACK Callback, void* UserData);
void MpegDoneHandle(MPEG_HANDLE& Handle);

// The library's text for Code; empty when it has none or is not bound.
std::string MpegErrorText(std::int32_t Code);

// Whether the named existing file is MPEG audio: a RIFF WAVE file by its format tag (0x50
// or 0x55, without asking the library), any other file by the library's own probe.
bool IsMpegFile(const std::string& FileName);
bool MpegProbe(const std::string& FileName, TMMDecryptCallback DecryptCallback, void* DecryptData,
               BYTE DecryptMode);
// Fills Info with the stream information of the named file. With Scan, a stream whose bit
// rate is not known yet (variable, without a tag) is scanned whole first.
bool GetMpegFileInfo(const std::string& FileName, MPEG_FILE_INFO& Info, bool Scan,
                     TMMDecryptCallback DecryptCallback, void* DecryptData, BYTE DecryptMode);
