/* hostreq.h - request windows and the ready-made requesters.
 *
 * Records that hold addresses keep the documented field order and widths with
 * every address, text and handle pointer-sized; the documented offsets hold on
 * a 32-bit build.
 */
#ifndef VYN_HOST_HOSTREQ_H
#define VYN_HOST_HOSTREQ_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RequestRecord {
    void* window; /* out: window handle */
    uint32_t zero4;
    uint16_t width; /* always 422 */
    uint16_t height;
    void* queue;    /* from msgQCreate */
    uint32_t flags; /* 0x0010001E */
    const char* title;
    uint32_t zero24;
    uint32_t zero28;
    uint32_t zero32;
    uint8_t reserved36[12];
    uint32_t confirmButton; /* out */
    uint32_t cancelButton;  /* out */
} RequestRecord;

typedef struct PaletteRecord {
    uint32_t zero0;
    uint32_t zero4;
    uint32_t colour; /* in and out: a YCbCrPixel word */
    uint32_t reserved12;
    uint32_t status; /* out: 1 when the user chose a colour */
} PaletteRecord;

#define ARCHIVE_ACTION_LOAD 4
#define ARCHIVE_ACTION_SAVE 5
#define ARCHIVE_ACTION_DELETE 6

typedef struct ArchiveRecord {
    const char* title;
    uint32_t action; /* out: 4 load, 5 save, 6 delete */
} ArchiveRecord;

#define FILE_MODE_LOAD 1
#define FILE_MODE_SAVE 2
#define FILE_MODE_DELETE 3

typedef struct FileRecord {
    uint32_t zero0;
    const char* directory;
    uint32_t zero8;
    uint32_t mode;     /* 1 load, 2 save, 3 delete */
    char* path;        /* receives the chosen file's path */
    uint16_t pathSize; /* 256 */
    uint8_t reserved22[2];
    char* second;        /* second buffer */
    uint16_t secondSize; /* 1024 */
    uint8_t reserved30[2];
    uint32_t status; /* out: 1 when the user chose a file */
} FileRecord;

/* 0 when the window is open and the out fields are filled. */
int hreqCreateRequest(RequestRecord* request);
void hreqDeleteRequest(RequestRecord* request);
int hreqPaletteRequest(PaletteRecord* palette);
int hreqArchivesRequest(ArchiveRecord* archive);
int hreqFileRequest(FileRecord* file);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(PaletteRecord) == 20, "PaletteRecord is 20 bytes");
static_assert(offsetof(PaletteRecord, colour) == 8, "PaletteRecord colour at 8");
static_assert(offsetof(PaletteRecord, status) == 16, "PaletteRecord status at 16");
#endif

#endif
