// strupr: upper-cases a zero-terminated text in place.
#include <cctype>

#include "frame/entry_points.h"

extern "C" char* strupr(char* text) {
    if (text == nullptr) return nullptr;
    for (char* c = text; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return text;
}
