// channel.h - what a VYN frei0r plug-in and its render process share.
//
// Every plug-in instance runs its operator in a render process of its own
// (vyn-frei0r-worker): the operators and the stand-in host keep module state,
// one per loaded library, so two instances in one editor would otherwise
// share a scene, a settings block and the host's clips. The plug-in and the
// process share one memory area and one datagram socket:
//
//   memory: Shared header, then picture A, picture B and the output, each
//           width * height RGBA words (byte 0 red .. byte 3 alpha).
//   socket: the plug-in sends one Request when the header and the pictures
//           are filled; the process answers with one Reply when the output
//           is written (or with a failure and a message).
//
// The process reads its descriptors at fixed numbers: the socket at 3, the
// memory at 4; its arguments are the operator number, width and height.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyn::frei0r {

inline constexpr int kSocketDescriptor = 3;
inline constexpr int kMemoryDescriptor = 4;

// The operators' largest field.
inline constexpr unsigned kMaxWidth = 3840;
inline constexpr unsigned kMaxHeight = 2160;

// A transition is rendered as this many fields: progress 0 is field 0,
// progress 1 is field kFieldCount - 1.
inline constexpr uint32_t kFieldCount = 1000;

inline constexpr size_t kTextSize = 64;
inline constexpr size_t kPathSize = 100; // the texture preferences' path field

struct Colour {
    float r, g, b; // 0..1
};

// Every parameter's current value as the editor set it. Choices are texts
// ("x", "pixel", "3"): the process parses them and keeps the last valid one.
struct RawParameters {
    double progress;
    double lightIntensity; // 0..1
    Colour lightColour;
    Colour surfaceColour;
    Colour backgroundColour;
    char scene[kTextSize];
    char mirror[kTextSize];
    char direction[kTextSize];
    char secondScene[kTextSize];
    char secondMirror[kTextSize];
    char lighting[kTextSize];
    char lightPosition[kTextSize];
    char background[kTextSize];
    char texture[kPathSize];
    char tiling[kTextSize];
    char smoothing[kTextSize];
};

struct Shared {
    RawParameters parameters;
};

inline size_t pictureOffset(int picture, unsigned width, unsigned height) {
    const size_t header = (sizeof(Shared) + 63) / 64 * 64;
    return header + static_cast<size_t>(picture) * width * height * 4;
}
inline size_t sharedSize(unsigned width, unsigned height) { return pictureOffset(3, width, height); }
inline constexpr int kPictureA = 0;
inline constexpr int kPictureB = 1;
inline constexpr int kPictureOut = 2;

struct Request {
    uint32_t command; // kRender
};
inline constexpr uint32_t kRender = 1;

enum class Status : int32_t {
    rendered = 0, // the output holds the field
    noTree = 1,   // no installation tree: pass A through
    failed = 2,   // the operator failed (the message says why): pass A through
};

struct Reply {
    Status status;
    // A line for standard error (empty: nothing to say): why it failed, or a
    // parameter value that was refused (the field is still rendered).
    char message[500];
};

} // namespace vyn::frei0r
