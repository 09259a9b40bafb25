#ifndef AURALUX_CDDA_API_H
#define AURALUX_CDDA_API_H
/* The interface of the CD digital-audio library ("DURURU32.DLL"): the cdda_ functions.

   A caller opens a session with cdda_Init, selects one of the devices the library lists and
   reads the disc's table of contents, CD-Text, ISRC codes and audio sectors. The devices are
   the CD drives of the machine, in the order the system lists them, followed by the CUE/BIN
   disc images named in the environment variable AURALUX_CD_IMAGES (paths separated by ':').
   They take the drive letters "D", "E", ... in that order, upper case.

   Frames (sectors) are counted from the start of the first track, that is, the absolute
   sector address minus the 150 frames of the lead-in. One frame is 2352 bytes of 16-bit
   little-endian stereo PCM at 44100 Hz. A packed position or length (MSF) holds minutes in
   the low byte, seconds in the second byte and frames (1/75 s) in the third.

   Every function uses the C calling convention. Codes are int32_t, 0 on success. Calls on one
   session are serialised inside the library; only cdda_AbortReading runs alongside a read, from
   any thread, and makes the read under way (or the next one) return CDDA_ERR_ABORTED.

   The drive operations that a disc image cannot do are emulated for images: speed, media
   lock, tray and audio play (with a clock that runs while "playing"). The media
   lock belongs to the drive: any session may release it, and a session that took it releases
   it when it closes the device or ends. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The oldest library version callers accept, and this one's. */
#define CDDA_VERSION_MIN 20
#define CDDA_VERSION 21

/* The value a caller pre-loads into cdda_Init's first argument. */
#define CDDA_INIT_KEY 0x41444443 /* "CDDA" */

#define CDDA_ERR_NONE 0
#define CDDA_ERR_INVALID_HANDLE 1
#define CDDA_ERR_BAD_INIT 2         /* cdda_Init got another key than CDDA_INIT_KEY */
#define CDDA_ERR_NO_DEVICE 3        /* no device selected, or an index out of range */
#define CDDA_ERR_NOT_READY 4        /* no disc, or the tray is open */
#define CDDA_ERR_CANNOT_OPEN 5      /* the drive or image cannot be opened */
#define CDDA_ERR_BAD_IMAGE 6        /* the disc image is damaged or inconsistent */
#define CDDA_ERR_BAD_PARAMETER 7
#define CDDA_ERR_NOT_AUDIO 8        /* a range that is not wholly inside audio tracks */
#define CDDA_ERR_READ 9             /* the drive or image failed to deliver a sector */
#define CDDA_ERR_ABORTED 10
#define CDDA_ERR_NOT_OPEN 11        /* the device must be opened for reading first */
#define CDDA_ERR_NO_COPY 12         /* no burst or sync copy is running */
#define CDDA_ERR_END_OF_RANGE 13    /* the copy range has been read completely */
#define CDDA_ERR_NOT_SUPPORTED 14
#define CDDA_ERR_DRIVE 15           /* the drive refused a command */
#define CDDA_ERR_OUT_OF_MEMORY 16
#define CDDA_ERR_NO_ISRC 17         /* the track carries no ISRC, the disc no catalogue number */

/* cdda_OpenDevice modes. */
#define CDDA_OPEN_CONTROL 0
#define CDDA_OPEN_READ 1

/* cdda_SetDeviceID: no device. */
#define CDDA_NO_DEVICE (-2)

/* cdda_SetSpeed: the drive's default (its fastest) speed. */
#define CDDA_SPEED_DEFAULT 0xFFFF

/* cdda_GetDeviceStatus results (MCI mode numbers). */
#define CDDA_STATUS_NOT_READY 524
#define CDDA_STATUS_STOPPED 525
#define CDDA_STATUS_PLAYING 526
#define CDDA_STATUS_SEEKING 528
#define CDDA_STATUS_PAUSED 529
#define CDDA_STATUS_OPEN 530

#define CDDA_FRAME_BYTES 2352
#define CDDA_LEAD_IN_FRAMES 150
#define CDDA_MAX_TRACKS 99
/* Frames a burst or sync block may hold at most, and a normal read at once. */
#define CDDA_MAX_BLOCK_FRAMES 1024

#define CDDA_CDTEXT_BLOCKS 7
#define CDDA_CDTEXT_FIELD_SIZE 161
/* CD-Text fields of a record; every field is zero-terminated within its 161 bytes. */
#define CDDA_CDTEXT_TITLE 0
#define CDDA_CDTEXT_SONGWRITER 1
#define CDDA_CDTEXT_PERFORMER 2
#define CDDA_CDTEXT_COMPOSER 3
#define CDDA_CDTEXT_ARRANGER 4
#define CDDA_CDTEXT_MESSAGE 5
#define CDDA_CDTEXT_GENRE 6
#define CDDA_CDTEXT_DISC_ID 7
#define CDDA_CDTEXT_CODE 8 /* the UPC/EAN in the disc record, the ISRC in a track's */

typedef uint32_t CDDA_HANDLE; /* 0 is never a valid handle */

#pragma pack(push, 1)
typedef struct CDDA_TOC_ENTRY {
  int32_t Track;         /* track number from 1 */
  uint32_t Start;        /* packed MSF of the absolute address (frame + 150) */
  uint32_t Length;       /* packed MSF */
  uint8_t Kind;          /* CDDA_TRACK_AUDIO or CDDA_TRACK_DATA */
  int32_t CopyProtected; /* 1 when the digital copy flag is not set */
  int32_t PreEmphasis;   /* 1 with pre-emphasis */
} CDDA_TOC_ENTRY;

typedef struct CDDA_TOC {
  int32_t Count;
  CDDA_TOC_ENTRY Entries[100]; /* entries past Count are zero */
} CDDA_TOC;

typedef struct CDDA_CDTEXT_RECORD {
  int32_t Track; /* 0 for the disc record */
  char Fields[9][CDDA_CDTEXT_FIELD_SIZE];
} CDDA_CDTEXT_RECORD;

/* One language of the disc's CD-Text: record 0 for the disc, record n for track n. */
typedef struct CDDA_CDTEXT_BLOCK {
  int32_t Language; /* the CD-Text language code */
  CDDA_CDTEXT_RECORD Records[101];
} CDDA_CDTEXT_BLOCK;

/* The drive's capabilities in the layout of the MMC capabilities page (without its header),
   except that the speeds are in the machine's byte order. For an image the library fills it
   from its emulated drive. */
typedef struct CDDA_DEVICE_CAPS {
  uint8_t Page[5];
  uint8_t Flags5;            /* CDDA_CAPS_ISRC */
  uint8_t Page6[2];
  uint16_t MaxReadSpeed;     /* KB/s */
  uint8_t Page10[4];
  uint16_t CurrentReadSpeed; /* KB/s */
  uint8_t Page16[16];
} CDDA_DEVICE_CAPS;

typedef struct CDDA_ISRC {
  char Isrc[16]; /* zero-terminated */
} CDDA_ISRC;

typedef struct CDDA_UPC {
  char Upc[16]; /* zero-terminated */
} CDDA_UPC;
#pragma pack(pop)

#define CDDA_TRACK_AUDIO 1
#define CDDA_TRACK_DATA 0
#define CDDA_CAPS_ISRC 0x20

#ifdef __cplusplus
static_assert(sizeof(CDDA_TOC_ENTRY) == 21, "a TOC entry is 21 bytes");
static_assert(offsetof(CDDA_TOC_ENTRY, Kind) == 12);
static_assert(offsetof(CDDA_TOC_ENTRY, CopyProtected) == 13);
static_assert(offsetof(CDDA_TOC_ENTRY, PreEmphasis) == 17);
static_assert(sizeof(CDDA_TOC) == 2104, "the TOC is 2104 bytes");
static_assert(sizeof(CDDA_CDTEXT_RECORD) == 1453, "a CD-Text record is 1453 bytes");
static_assert(sizeof(CDDA_CDTEXT_BLOCK) == 146757, "a CD-Text block is 146757 bytes");
static_assert(offsetof(CDDA_DEVICE_CAPS, Flags5) == 5);
static_assert(offsetof(CDDA_DEVICE_CAPS, MaxReadSpeed) == 8);
static_assert(offsetof(CDDA_DEVICE_CAPS, CurrentReadSpeed) == 14);
static_assert(sizeof(CDDA_DEVICE_CAPS) == 32);
#endif

int32_t cdda_Version(void);
/* *Value must hold CDDA_INIT_KEY and comes back as a code; *Flag is the caller's "/G" flag and
   comes back unchanged. The session is made even when the code is not 0. */
CDDA_HANDLE cdda_Init(int32_t* Value, uint8_t* Flag);
/* Ends the session (releasing its media locks) and sets *Handle to 0. */
int32_t cdda_Done(CDDA_HANDLE* Handle);
int32_t cdda_GetNumDevices(CDDA_HANDLE Handle);
/* Selects device Index (from 0), or none with CDDA_NO_DEVICE; closes the previous one. */
int32_t cdda_SetDeviceID(CDDA_HANDLE Handle, int32_t Index);
/* Drive kinds mean nothing to the drivers here: any value from 0 to 24 is accepted. */
int32_t cdda_SetDeviceType(CDDA_HANDLE Handle, int32_t DeviceType, int32_t Reserved);
/* Name of device Index, zero-terminated within Size bytes. */
int32_t cdda_GetDeviceName(CDDA_HANDLE Handle, int32_t Index, char* Buffer, int32_t Size);
int32_t cdda_GetDriveLetter(CDDA_HANDLE Handle, int32_t Index, char* Letter);
/* Opens the selected device for reading (CDDA_OPEN_READ) or for control (CDDA_OPEN_CONTROL).
   The calls that read the disc's description and the drive's state also work on a selected
   device that is not open. */
int32_t cdda_OpenDevice(CDDA_HANDLE Handle, int32_t Mode);
/* 0 also when nothing was open. */
int32_t cdda_CloseDevice(CDDA_HANDLE Handle);
/* 0 when a readable disc is in the selected drive, else a code. */
int32_t cdda_GetDeviceReady(CDDA_HANDLE Handle);
/* A CDDA_STATUS_ value. */
int32_t cdda_GetDeviceStatus(CDDA_HANDLE Handle);
int32_t cdda_GetDeviceCaps(CDDA_HANDLE Handle, CDDA_DEVICE_CAPS* Caps);
int32_t cdda_ReadTOC(CDDA_HANDLE Handle, CDDA_TOC* Toc);
/* Fills Blocks[0..6] with one block per language the disc carries, null for the rest; a disc
   without CD-Text gives 0 and seven nulls. The blocks belong to the library: give them back
   with cdda_FreeCDText. */
int32_t cdda_ReadCDText(CDDA_HANDLE Handle, CDDA_CDTEXT_BLOCK** Blocks);
/* Frees the blocks and sets the seven pointers to null; all-null is accepted. */
int32_t cdda_FreeCDText(CDDA_HANDLE Handle, CDDA_CDTEXT_BLOCK** Blocks);
int32_t cdda_ReadISRC(CDDA_HANDLE Handle, int32_t Track, CDDA_ISRC* Isrc);
int32_t cdda_ReadUPC(CDDA_HANDLE Handle, CDDA_UPC* Upc);
int32_t cdda_SetSpeed(CDDA_HANDLE Handle, int32_t KBps);
int32_t cdda_LockMedia(CDDA_HANDLE Handle, int32_t Lock);
/* Load non-zero closes the tray, zero ejects. */
int32_t cdda_LoadMedia(CDDA_HANDLE Handle, int32_t Load);
/* The play position as packed absolute MSF, -1 when nothing plays. */
int32_t cdda_GetPosition(CDDA_HANDLE Handle);
/* The track playing, from 1, -1 when nothing plays. */
int32_t cdda_GetCurrentTrack(CDDA_HANDLE Handle);
/* Start is an absolute packed MSF, Length a packed MSF. */
int32_t cdda_PlayAudio(CDDA_HANDLE Handle, uint32_t Start, uint32_t Length);
/* 0 also when nothing plays. */
int32_t cdda_StopAudio(CDDA_HANDLE Handle);
int32_t cdda_PauseAudio(CDDA_HANDLE Handle);
int32_t cdda_ResumeAudio(CDDA_HANDLE Handle);
int32_t cdda_AbortReading(CDDA_HANDLE Handle);
/* Count frames from Start into Buffer (Count x 2352 bytes); the device must be open for
   reading. On a failure the buffer's content is undefined. */
int32_t cdda_ReadAudio(CDDA_HANDLE Handle, void* Buffer, int32_t Start, int32_t Count);
/* Streamed copies of Count frames from Start in blocks of Blocks frames: each read delivers the
   next block (the last one shorter) into the buffer. A burst copy reads the sectors as they
   come; a sync copy goes through the paranoia verifier. */
int32_t cdda_InitBurstCopy(CDDA_HANDLE Handle, int32_t Blocks, int32_t Start, int32_t Count);
int32_t cdda_DoneBurstCopy(CDDA_HANDLE Handle);
int32_t cdda_ReadAudioBurst(CDDA_HANDLE Handle, void* Buffer);
int32_t cdda_InitSyncCopy(CDDA_HANDLE Handle, int32_t Blocks, int32_t Start, int32_t Count);
int32_t cdda_DoneSyncCopy(CDDA_HANDLE Handle);
int32_t cdda_ReadAudioSync(CDDA_HANDLE Handle, void* Buffer);
/* 0 when a zero-terminated text for Code was written into Buffer (Size bytes). */
int32_t cdda_GetErrorText(int32_t Code, char* Buffer, int32_t Size);

/* Test hooks, process-wide, not part of the interface callers bind:
   - cdda_TestSetImage puts the image at Path into image drive Index (counted among the images
     from 0), or takes the disc out when Path is empty; sessions see the new disc at their next
     call;
   - cdda_TestFailRead makes every read that covers frame Frame fail with CDDA_ERR_READ
     (-1 ends that);
   - cdda_TestSetReadDelay makes every sector of an image take Microseconds longer to read. */
int32_t cdda_TestSetImage(int32_t Index, const char* Path);
int32_t cdda_TestFailRead(int32_t Frame);
int32_t cdda_TestSetReadDelay(int32_t Microseconds);

/* Function types, for callers that bind the library at run time. */
typedef int32_t (*CDDA_VERSION_FN)(void);
typedef CDDA_HANDLE (*CDDA_INIT_FN)(int32_t*, uint8_t*);
typedef int32_t (*CDDA_DONE_FN)(CDDA_HANDLE*);
typedef int32_t (*CDDA_HANDLE_FN)(CDDA_HANDLE);
typedef int32_t (*CDDA_HANDLE_INT_FN)(CDDA_HANDLE, int32_t);
typedef int32_t (*CDDA_SET_DEVICE_TYPE_FN)(CDDA_HANDLE, int32_t, int32_t);
typedef int32_t (*CDDA_GET_DEVICE_NAME_FN)(CDDA_HANDLE, int32_t, char*, int32_t);
typedef int32_t (*CDDA_GET_DRIVE_LETTER_FN)(CDDA_HANDLE, int32_t, char*);
typedef int32_t (*CDDA_GET_DEVICE_CAPS_FN)(CDDA_HANDLE, CDDA_DEVICE_CAPS*);
typedef int32_t (*CDDA_READ_TOC_FN)(CDDA_HANDLE, CDDA_TOC*);
typedef int32_t (*CDDA_CDTEXT_FN)(CDDA_HANDLE, CDDA_CDTEXT_BLOCK**);
typedef int32_t (*CDDA_READ_ISRC_FN)(CDDA_HANDLE, int32_t, CDDA_ISRC*);
typedef int32_t (*CDDA_READ_UPC_FN)(CDDA_HANDLE, CDDA_UPC*);
typedef int32_t (*CDDA_PLAY_AUDIO_FN)(CDDA_HANDLE, uint32_t, uint32_t);
typedef int32_t (*CDDA_READ_AUDIO_FN)(CDDA_HANDLE, void*, int32_t, int32_t);
typedef int32_t (*CDDA_INIT_COPY_FN)(CDDA_HANDLE, int32_t, int32_t, int32_t);
typedef int32_t (*CDDA_READ_BLOCK_FN)(CDDA_HANDLE, void*);
typedef int32_t (*CDDA_GET_ERROR_TEXT_FN)(int32_t, char*, int32_t);
typedef int32_t (*CDDA_TEST_SET_IMAGE_FN)(int32_t, const char*);
typedef int32_t (*CDDA_TEST_INT_FN)(int32_t);

#ifdef __cplusplus
}
#endif

#endif
