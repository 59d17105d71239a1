/* hostlist.h - the host's linked lists (popup entry lists).
 *
 * Headers and nodes are allocated by the operator with calloc and zero-filled;
 * hostListRelease frees the nodes and the header, after which the operator
 * neither uses nor frees them.
 */
#ifndef VYN_HOST_HOSTLIST_H
#define VYN_HOST_HOSTLIST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EntryNode EntryNode;

/* 16-byte list header on a 32-bit build. */
typedef struct EntryList {
    EntryNode* head;
    EntryNode* tail;
    uint32_t count;
    uint32_t reserved;
} EntryList;

#define ENTRY_KIND_TEXT 0x201u
#define ENTRY_KIND_PICTURE 0x202u

/* One popup entry, 44 bytes on a 32-bit build. */
struct EntryNode {
    EntryNode* next; /* links: the list library's */
    EntryNode* previous;
    uint32_t listReserved;
    uint32_t kind;       /* ENTRY_KIND_TEXT or ENTRY_KIND_PICTURE */
    const void* content; /* text from resGetString or picture from resGetImage */
    uint32_t reserved[6];
};

void hostListInit(EntryList* list);                    /* list entry 16 */
void hostListAppend(EntryList* list, EntryNode* node); /* list entry 10 */
void hostListRelease(EntryList* list);                 /* list entry 15 */

#ifdef __cplusplus
}
#endif

#endif
