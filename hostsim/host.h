// host.h - the stand-in host's interface for the host application (the vyn
// command and the tests).
//
// The stand-in host implements every host service the operators call (the C
// functions of host/*.h). This interface sets up what those services answer:
// the project's field size, the clips A and B and the storyboard clips, what
// becomes of the fields the operator hands back, the log, the abort answer,
// the host version and the GUI driver. One host per process; everything runs
// on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/hostimage.h"

namespace hostsim {

// A packed picture of YCbCrPixel words (byte 1 Cr, byte 2 Cb, byte 3 Y).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // width * height, rows top to bottom

    uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Supplies the frames of a clip. Frame i of the clip is field i of the
// transition (the host is progressive).
class ClipSource {
public:
    virtual ~ClipSource() = default;
    virtual int frameCount() const = 0;   // at least 1
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Fills `out` with frame `index` (an index at or past the last frame gives
    // the last frame). False when the frame cannot be had.
    virtual bool frame(uint32_t index, Picture& out) = 0;
};

// A clip that shows one picture in every frame.
std::unique_ptr<ClipSource> stillClip(Picture picture);

// How the host lays out the images it hands to the operator: a stride wider
// than the picture and an origin inside the buffer exercise the operator's
// address arithmetic.
struct ImageLayout {
    int extraStride = 0; // pixels added to each row
    int xOrigin = 0;
    int yOrigin = 0;
    int extraRows = 0;   // rows added below (bufferHeight = yOrigin + height + extraRows)
};

struct LogLine {
    int level = 0;
    int code = 0;
    std::string source;
    int operatorId = 0;
    std::string text;
    std::string formatted() const; // "level code source id(hex) text"
};

// Back to the start: no clips, no log, field size 720 x 576, version 700,
// no abort, no GUI driver (requests answer "no window").
void reset();

void setFieldSize(int width, int height);
int fieldWidth();
int fieldHeight();

// Clip 0 is A, clip 1 is B.
void setClip(int clip, std::unique_ptr<ClipSource> source, ImageLayout layout = {});

// Registers a storyboard clip under `id` (not 0). Its reported length is
// ceil(frames / 2), so that an operator that repeats a storyboard scene every
// 2 x length fields plays each frame once.
void addStoryboardClip(uint32_t id, std::unique_ptr<ClipSource> source);
void removeStoryboardClip(uint32_t id);

// Called for every field handed back with opPutField, with the visible area
// converted to a packed picture; its result is what opPutField returns.
using FieldSink = std::function<int(const Picture& field)>;
void setFieldSink(FieldSink sink);

// Every log line since the last clearLog.
const std::vector<LogLine>& log();
void clearLog();

void setAbort(bool abort);
int abortPolls(); // how often opChkAbort was called
void setVersion(int version);

// Fault injection for tests: the n-th call (counted from 1 after the call)
// of opAllocImage or opGetField fails with null. 0 switches it off.
void failImageAllocation(int n);
void failGetField(int clip);   // -1: none
int liveImages();              // images handed out and not yet released

// Preview support (opPreview): the operator whose render command answers a
// preview, and the preview scale. Without a target opPreview returns -1.
void setPreviewTarget(int (*operatorAction)(const struct ActionMessage* message), int numerator,
                      int denominator);

} // namespace hostsim
