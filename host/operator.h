/* operator.h - the plug-in boundary between the host and a VYN operator.
 *
 * Every operator library exports exactly three functions with C linkage:
 *
 *   const InfoTag* GetOperatorInfo(void);
 *       Called once by the host before any OperatorAction. Writes the default
 *       settings into the operator's settings block (never the texture
 *       preferences or the reserved words without a default) and returns the
 *       operator's tag list, which ends with a tag of 0.
 *
 *   int OperatorAction(const ActionMessage* message);
 *       The single command entry: 1 initialise, 2 release, 3 render one field,
 *       4 panel or archive (by subCommand), 7 create the data directory; any
 *       other command does nothing and returns 0. Returns 0 for success and -1
 *       for failure; command 3 returns the host's result of opPutField. The
 *       operator never writes the message.
 *
 *   char* strupr(char* text);
 *       Converts the text to upper case in place and returns it.
 *
 * All calls come from the host's one thread; operators are not re-entrant.
 */
#ifndef VYN_HOST_OPERATOR_H
#define VYN_HOST_OPERATOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum OperatorCommand {
    COMMAND_INITIALISE = 1,
    COMMAND_RELEASE = 2,
    COMMAND_RENDER = 3,
    COMMAND_ACTION = 4,
    COMMAND_CREATE_DIRECTORY = 7
};

enum ActionSubCommand { ACTION_SCENE_PANEL = 0, ACTION_LIGHTING_PANEL = 1, ACTION_ARCHIVE = 3 };

#define ACTION_FLAG_PREVIEW 0x01u
#define ACTION_FLAG_ALTERNATE_TEXTURE 0x02u

/* 28 bytes, passed by pointer to OperatorAction. */
typedef struct ActionMessage {
    uint16_t command;
    uint16_t subCommand;
    uint8_t flags; /* ACTION_FLAG_PREVIEW, ACTION_FLAG_ALTERNATE_TEXTURE */
    uint8_t reserved5[3];
    uint32_t fieldCount;
    uint32_t fieldIndex; /* 0 is the first field, fieldCount - 1 the last */
    uint8_t reserved16[8];
    int16_t scaleNumerator; /* preview scale */
    int16_t scaleDenominator;
} ActionMessage;

/* A tag is 'O' 'P' 'E' in its upper three bytes and the entry number n below. */
#define INFO_TAG(n) (0x4F504500u + (uint32_t)(n))

typedef struct InfoTag {
    uint32_t tag;
    uintptr_t value;
} InfoTag;

/* Tag 9: where the settings block lives and how large it is. */
typedef struct SettingsEntry {
    void* block;
    uint32_t size;
    uint32_t zero;
} SettingsEntry;

/* Tags 4, 5 and 7: the panel and archive actions (command 4, sub-command n - 4). */
typedef struct ActionEntry {
    uint16_t command;
    uint16_t titleString;
    uint32_t value;
} ActionEntry;

/* Tag 6: the smoothing choice. The host writes the user's choice, the 0-based
 * position in the zero-terminated list of string numbers, into `current`. */
typedef struct ChoiceEntry {
    uint16_t zero;
    uint16_t titleString;
    uint32_t zero4;
    const uint32_t* choices;
    uint32_t current;
} ChoiceEntry;

typedef const InfoTag* (*GetOperatorInfoFunction)(void);
typedef int (*OperatorActionFunction)(const ActionMessage* message);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ActionMessage) == 28, "ActionMessage is 28 bytes");
static_assert(offsetof(ActionMessage, subCommand) == 2);
static_assert(offsetof(ActionMessage, flags) == 4);
static_assert(offsetof(ActionMessage, fieldCount) == 8);
static_assert(offsetof(ActionMessage, fieldIndex) == 12);
static_assert(offsetof(ActionMessage, scaleNumerator) == 24);
static_assert(offsetof(ActionMessage, scaleDenominator) == 26);
static_assert(sizeof(ActionEntry) == 8, "ActionEntry is 8 bytes");
static_assert(offsetof(ActionEntry, titleString) == 2);
static_assert(offsetof(ActionEntry, value) == 4);
#endif

#endif
