/* hostgui.h - the host's GUI toolkit: elements of a request window and the
 * receipt of their messages.
 *
 * Coordinates and sizes are pixels inside the request window, 16-bit values
 * passed zero-extended. Element handles are 32-bit values that the operator
 * only compares for equality.
 */
#ifndef VYN_HOST_HOSTGUI_H
#define VYN_HOST_HOSTGUI_H

#include "hostlist.h"
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PANEL_MESSAGE_ELEMENT 4
#define PANEL_MESSAGE_CANCEL 6
#define PANEL_MESSAGE_CONFIRM 7

/* 44 bytes, filled by hgMsgQReceive. */
typedef struct PanelMessage {
    uint16_t kind; /* 4 element event, 6 end and restore, 7 end and keep */
    uint8_t reserved2[10];
    uint32_t element; /* element handle (kind 4) */
    uint8_t reserved16[4];
    uint32_t value; /* popup index or slider value */
    uint8_t reserved24[20];
} PanelMessage;

#define HG_TAG_SHORTCUT 57
#define HG_TAG_COLOUR 5

void* hgGetDefaultMonitor(void);
uint16_t hgGetFontHeightMonitor(void* monitor);
uint16_t hgGetAddHeight(void);
void* hgGetGuiResource(void);
void* hgCreatePanel(void* window, uint32_t x, uint32_t y, uint32_t w, uint32_t h, int style, int a, int b);
void hgRemovePanel(void* panel);
uint32_t hgAddPopup(void* window, uint32_t x, uint32_t y, uint32_t w, uint32_t h, EntryList* list, uint32_t current,
                    const char* caption, int a, int b);
uint32_t hgAddTextButton(void* window, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const char* caption, int a,
                         int b);
uint32_t hgAddPaletteButton(void* window, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const char* caption,
                            uint32_t colour, int a, int b);
uint32_t hgAddSlider(void* window, uint32_t x, uint32_t y, uint32_t w, uint32_t h, int minimum, int maximum, int value,
                     const char* caption, const char* valueText, uint32_t style, int a);
void hgChangeElement(void* window, uint32_t element, int tag, uintptr_t value, int last);
void hgEnableElement(void* window, uint32_t element);
void hgDisableElement(void* window, uint32_t element);
int hgMsgQReceive(PanelMessage* message, int timeout);
void hgPointerBeep(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(PanelMessage) == 44, "PanelMessage is 44 bytes");
static_assert(offsetof(PanelMessage, element) == 12, "PanelMessage element at 12");
static_assert(offsetof(PanelMessage, value) == 20, "PanelMessage value at 20");
#endif

#endif
