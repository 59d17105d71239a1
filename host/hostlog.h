/* hostlog.h - the host's log.
 *
 * The stand-in host keeps one line per message:
 *   level, code, source name, operator identifier in hex, text
 * written as level and code in decimal, the source name as given, the
 * identifier as 0x and eight lower-case hex digits, and the text in single
 * quotes so that a blank shows, separated by one space; control characters
 * of the source name and the text are written as \xNN:
 *   4 921 src\VYN4 0x0b6b0000 ' '
 * The result is always 0.
 * Operators log only failures that end a command: level 4, a code unique
 * within the operator, the source name ("src\VYN4"), the operator identifier
 * (2920..2924 in the upper 16 bits) and the text " ".
 */
#ifndef VYN_HOST_HOSTLOG_H
#define VYN_HOST_HOSTLOG_H

#ifdef __cplusplus
extern "C" {
#endif

int hostlogMessage(int level, int code, const char* source, int operatorId, const char* text);

#ifdef __cplusplus
}
#endif

#endif
