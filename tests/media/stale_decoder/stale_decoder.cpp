// Stand-ins for a decoder library the programs must refuse: one whose version is too old,
// and one that lacks functions. Neither is ever asked to decode.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) int32_t mpeg_Version() { return STALE_DECODER_VERSION; }

#ifdef STALE_DECODER_COMPLETE
#define STALE_EXPORT(Name) \
  __attribute__((visibility("default"))) int32_t Name() { return 0; }
STALE_EXPORT(mpeg_Init)
STALE_EXPORT(mpeg_Done)
STALE_EXPORT(mpeg_SetDecryptCallback)
STALE_EXPORT(mpeg_SetDecryptMode)
STALE_EXPORT(mpeg_Clear)
STALE_EXPORT(mpeg_SetTrailingHeader)
STALE_EXPORT(mpeg_SetFileOffset)
STALE_EXPORT(mpeg_SetExactPosition)
STALE_EXPORT(mpeg_SetFileName)
STALE_EXPORT(mpeg_GetFileName)
STALE_EXPORT(mpeg_GetEmpty)
STALE_EXPORT(mpeg_GetFileInfo)
STALE_EXPORT(mpeg_SetChannelMode)
STALE_EXPORT(mpeg_GetChannelMode)
STALE_EXPORT(mpeg_SetPosition)
STALE_EXPORT(mpeg_GetPosition)
STALE_EXPORT(mpeg_OpenFile)
STALE_EXPORT(mpeg_CloseFile)
STALE_EXPORT(mpeg_ResetFile)
STALE_EXPORT(mpeg_ReadDataBytes)
STALE_EXPORT(mpeg_ReadDataBytesEx)
STALE_EXPORT(mpeg_AbortReadData)
STALE_EXPORT(mpeg_GetDone)
STALE_EXPORT(mpeg_ScanFile)
STALE_EXPORT(mpeg_ScanFileEx)
STALE_EXPORT(mpeg_EncryptFile)
STALE_EXPORT(mpeg_ReadID3Tag)
STALE_EXPORT(mpeg_GetErrorText)
#endif
}
