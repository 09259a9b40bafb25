#ifndef AURALUX_MPEG_DECODER_API_H
#define AURALUX_MPEG_DECODER_API_H
/* The interface of the MPEG audio decoder library ("DOREZE32.DLL"): the mpeg_ functions. A
   caller makes a handle with mpeg_Init, names a file (a raw MPEG audio stream, or one inside a
   RIFF/WAVE file with format tag 0x50 or 0x55), opens it and reads 16-bit PCM.

   Every function uses the C calling convention. Codes are int32_t, 0 on success; a negative
   result of mpeg_ReadDataBytes is a code with its sign turned. Calls on one handle are
   serialised inside the library; only mpeg_AbortReadData runs alongside a read. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The oldest library version callers accept, and this one's. */
#define MPEG_VERSION_MIN 25
#define MPEG_VERSION 31

#define MPEG_ERR_NONE 0
#define MPEG_ERR_INVALID_HANDLE 1
#define MPEG_ERR_BAD_PARAMETER 2
#define MPEG_ERR_CANNOT_OPEN 3     /* the file cannot be opened or read */
#define MPEG_ERR_NOT_MPEG 4        /* no run of valid MPEG audio frames */
#define MPEG_ERR_NO_FILE 5         /* the handle holds no usable file */
#define MPEG_ERR_NOT_OPEN 6        /* the file must be open for this */
#define MPEG_ERR_FILE_OPEN 7       /* the file must be closed for this */
#define MPEG_ERR_BAD_POSITION 8    /* a frame past the end */
#define MPEG_ERR_DECODE 9          /* the decoder failed */
#define MPEG_ERR_NOT_SUPPORTED 10  /* decryption, encryption, file offsets */
#define MPEG_ERR_OUT_OF_MEMORY 11
#define MPEG_ERR_CHANGED 12        /* the file no longer holds the stream as it was taken */

/* Version byte of the information record. */
#define MPEG_VERSION_2LSF 0 /* MPEG-2 and MPEG-2.5 */
#define MPEG_VERSION_1 1

/* Mode byte of the information record. */
#define MPEG_MODE_STEREO 0
#define MPEG_MODE_JOINT_STEREO 1
#define MPEG_MODE_DUAL_CHANNEL 2
#define MPEG_MODE_SINGLE_CHANNEL 3

/* Channel modes of the decoded output: one channel for all but MPEG_CHANNELS_BOTH. */
#define MPEG_CHANNELS_LEFT 0
#define MPEG_CHANNELS_RIGHT 1
#define MPEG_CHANNELS_BOTH 2
#define MPEG_CHANNELS_DOWNMIX 3

typedef uint32_t MPEG_HANDLE; /* 0 is never a valid handle */

#pragma pack(push, 1)
typedef struct MPEG_FILE_INFO {
  uint8_t Version;        /* MPEG_VERSION_... */
  int32_t Layer;          /* 1, 2 or 3 */
  int32_t Channels;       /* channels of the stream */
  int32_t SampleRate;     /* Hz */
  int32_t BitRate;        /* kbit/s: the average of a tagged or scanned stream, the frame
                             rate of a constant one, 0 for an untagged variable one until
                             mpeg_ScanFile */
  uint8_t Mode;           /* MPEG_MODE_... */
  int32_t Frames;
  int32_t Length;         /* milliseconds, at least 1 for a non-empty file */
  double FrameDuration;   /* milliseconds per frame */
  int32_t SamplesPerFrame;
  uint8_t ID3Tag[128];    /* the file's ID3v1 tag as stored, zeros when it has none */
} MPEG_FILE_INFO;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(MPEG_FILE_INFO) == 166, "MPEG_FILE_INFO is 166 bytes");
static_assert(offsetof(MPEG_FILE_INFO, Layer) == 1);
static_assert(offsetof(MPEG_FILE_INFO, SampleRate) == 9);
static_assert(offsetof(MPEG_FILE_INFO, BitRate) == 13);
static_assert(offsetof(MPEG_FILE_INFO, Mode) == 17);
static_assert(offsetof(MPEG_FILE_INFO, Frames) == 18);
static_assert(offsetof(MPEG_FILE_INFO, Length) == 22);
static_assert(offsetof(MPEG_FILE_INFO, FrameDuration) == 26);
static_assert(offsetof(MPEG_FILE_INFO, ID3Tag) == 38);
#endif

/* Called on the thread that set the file name, after the handle took the new file (or
   dropped it for an empty name), with the handle and the caller's data. The handle may be
   used from inside. */
typedef void (*MPEG_CHANGE_CALLBACK)(MPEG_HANDLE Handle, void* UserData);
/* Decryption is not offered; the type exists so callers can pass nil. */
typedef int32_t (*MPEG_DECRYPT_CALLBACK)(void* UserData, uint8_t* Data, int32_t Count);

typedef int32_t (*MPEG_VERSION_FN)(void);
/* *Value comes back 0 or a code; the handle is 0 on failure. */
typedef MPEG_HANDLE (*MPEG_INIT_FN)(int32_t* Value, MPEG_CHANGE_CALLBACK Callback, void* UserData);
/* Closes the file, ends the handle and sets it to 0. */
typedef int32_t (*MPEG_DONE_FN)(MPEG_HANDLE* Handle);
typedef int32_t (*MPEG_SET_DECRYPT_CALLBACK_FN)(MPEG_HANDLE, MPEG_DECRYPT_CALLBACK, void*);
typedef int32_t (*MPEG_SET_DECRYPT_MODE_FN)(MPEG_HANDLE, uint8_t Mode);
typedef int32_t (*MPEG_CLEAR_FN)(MPEG_HANDLE);
/* Bytes at the end of the file that are not audio; 0 for none. */
typedef int32_t (*MPEG_SET_TRAILING_HEADER_FN)(MPEG_HANDLE, int32_t Bytes);
typedef int32_t (*MPEG_SET_FILE_OFFSET_FN)(MPEG_HANDLE, int32_t Offset);
/* On: the file is scanned whole when opened, for an exact frame count. */
typedef int32_t (*MPEG_SET_EXACT_POSITION_FN)(MPEG_HANDLE, int32_t On);
/* Closes an open file; "" drops the file. */
typedef int32_t (*MPEG_SET_FILE_NAME_FN)(MPEG_HANDLE, const char* Name);
typedef int32_t (*MPEG_GET_FILE_NAME_FN)(MPEG_HANDLE, char* Buffer, int32_t Size);
/* Non-zero when no usable file is held (and for an unknown handle). */
typedef int32_t (*MPEG_GET_EMPTY_FN)(MPEG_HANDLE);
typedef int32_t (*MPEG_GET_FILE_INFO_FN)(MPEG_HANDLE, MPEG_FILE_INFO* Info);
/* Refused while the file is open. */
typedef int32_t (*MPEG_SET_CHANNEL_MODE_FN)(MPEG_HANDLE, int32_t Mode);
typedef int32_t (*MPEG_GET_CHANNEL_MODE_FN)(MPEG_HANDLE, int32_t* Mode);
/* The next frame to decode; kept while the file is closed and applied when it opens. */
typedef int32_t (*MPEG_SET_POSITION_FN)(MPEG_HANDLE, int32_t Frame);
typedef int32_t (*MPEG_GET_POSITION_FN)(MPEG_HANDLE);
typedef int32_t (*MPEG_OPEN_FILE_FN)(MPEG_HANDLE);
/* As mpeg_OpenFile, but the decoder reads the file through a duplicate of the open
   descriptor Fd (the caller keeps its own): the file the caller looked at is the one decoded,
   wherever the name leads now. */
typedef int32_t (*MPEG_OPEN_FILE_DESCRIPTOR_FN)(MPEG_HANDLE, int32_t Fd);
/* MPEG_ERR_CHANGED when the file no longer holds the stream as the handle took it, else 0:
   its audio must still begin where it did with a frame of the stream's sample rate and
   channel count, and reach at least as far as it did; while open, the frame the decoder
   stands at must have them too, and the file must still hold the bytes up to where the
   decoder has read. Open, the look goes through the decoder's descriptor; closed, through
   the name; either reads the header region only. Tags edited in place and bytes appended
   after the audio leave the stream as it was. */
typedef int32_t (*MPEG_CHECK_FILE_FN)(MPEG_HANDLE);
/* While the file is open: MPEG_ERR_CHANGED when it no longer holds every byte the decoder read
   of it since it opened (a rewrite in place, whatever its date), else 0; a file changed only
   in its facts, around what was read, or renamed over or deleted (the descriptor reads the
   file it opened) holds. The bytes are read again only when the descriptor's state moved.
   MPEG_ERR_NOT_OPEN when closed. */
typedef int32_t (*MPEG_CHECK_READ_FN)(MPEG_HANDLE);
typedef int32_t (*MPEG_CLOSE_FILE_FN)(MPEG_HANDLE);
/* Starts again at frame 0. */
typedef int32_t (*MPEG_RESET_FILE_FN)(MPEG_HANDLE);
/* Decodes up to Count bytes of interleaved 16-bit little-endian PCM, always whole sample
   frames (Count below one sample frame is refused). 0 at the end of the stream or after an
   abort with nothing decoded yet. */
typedef int32_t (*MPEG_READ_DATA_BYTES_FN)(MPEG_HANDLE, void* Buffer, int32_t Count);
typedef int32_t (*MPEG_READ_DATA_BYTES_EX_FN)(MPEG_HANDLE, void* Buffer, int32_t Count,
                                              int32_t* Extra);
/* From any thread: the running read (or, when none runs, the next) returns at the next
   frame with what it has. */
typedef int32_t (*MPEG_ABORT_READ_DATA_FN)(MPEG_HANDLE);
typedef int32_t (*MPEG_GET_DONE_FN)(MPEG_HANDLE);
/* Scans the whole stream: frame count, length and average bit rate become exact. */
typedef int32_t (*MPEG_SCAN_FILE_FN)(MPEG_HANDLE, int32_t, int32_t, int32_t);
typedef int32_t (*MPEG_SCAN_FILE_EX_FN)(MPEG_HANDLE, int32_t, int32_t);
typedef int32_t (*MPEG_ENCRYPT_FILE_FN)(MPEG_HANDLE, const char* Name, int32_t, int32_t, int32_t);
/* Non-zero when the file ends in an ID3v1 tag; the 128 bytes are copied as stored. */
typedef int32_t (*MPEG_READ_ID3_TAG_FN)(MPEG_HANDLE, uint8_t* Tag128);
/* 0 when a zero-terminated text was written; either sign of a code is accepted. */
typedef int32_t (*MPEG_GET_ERROR_TEXT_FN)(int32_t Code, char* Buffer, int32_t Size);

#ifdef __cplusplus
}
#endif

#endif
