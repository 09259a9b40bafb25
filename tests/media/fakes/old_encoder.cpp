// An encoder library of an older interface (0.9): every entry point is there, but the
// callers must refuse it before they use any of them.

#include "outside/include/mp3_encoder_api.h"

#define OLD_EXPORT extern "C" __attribute__((visibility("default")))

OLD_EXPORT BE_ERR beInitStream(BE_CONFIG*, uint32_t*, uint32_t*, HBE_STREAM*) { return BE_ERR_INVALID_FORMAT; }
OLD_EXPORT BE_ERR beEncodeChunk(HBE_STREAM, uint32_t, const int16_t*, uint8_t*, uint32_t*) {
  return BE_ERR_INVALID_HANDLE;
}
OLD_EXPORT BE_ERR beDeinitStream(HBE_STREAM, uint8_t*, uint32_t*) { return BE_ERR_INVALID_HANDLE; }
OLD_EXPORT BE_ERR beCloseStream(HBE_STREAM) { return BE_ERR_INVALID_HANDLE; }
OLD_EXPORT void beVersion(BE_VERSION* Version) {
  Version->byDLLMajorVersion = 0;
  Version->byDLLMinorVersion = 9;
  Version->byMajorVersion = 3;
  Version->byMinorVersion = 100;
}
OLD_EXPORT BE_ERR beWriteVBRHeader(const char*) { return BE_ERR_SUCCESSFUL; }
OLD_EXPORT BE_ERR beWriteInfoTag(HBE_STREAM, const char*) { return BE_ERR_SUCCESSFUL; }
