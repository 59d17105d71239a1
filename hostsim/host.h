// host.h - the stand-in host's interface for the host application (the vyn
// command and the tests).
//
// The stand-in host implements every host service the operators call (the C
// functions of host/*.h). This interface sets up what those services answer:
// the project's field size, the clips A and B and the storyboard clips, what
// becomes of the fields the operator hands back, the log, the abort answer,
// the host version, the picture loader of the texture services and the GUI
// driver. One host per process; everything runs on the calling thread; the
// state is module state, put back to its start by reset().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/hostimage.h"
#include "host/operator.h"
#include "hostsim/resource_texts.h"

namespace hostsim {

class GuiDriver; // hostsim/gui.h

// A packed picture of YCbCrPixel words (byte 1 Cr, byte 2 Cb, byte 3 Y).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // width * height, rows top to bottom

    uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // The words, or null when the picture is empty or its size does not match them.
    const uint32_t* whole() const {
        const bool sound = width > 0 && height > 0 && pixels.size() == static_cast<size_t>(width) * height;
        return sound ? pixels.data() : nullptr;
    }
};

// Supplies the frames of a clip. Frame i of the clip is field i of the
// transition (the host is progressive).
class ClipSource {
public:
    virtual ~ClipSource() = default;
    virtual int frameCount() const = 0; // at least 1
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Fills `out` with frame `index`. The host never asks for an index at or
    // past frameCount(): it asks for the last frame instead. False when the
    // frame cannot be had. The picture's own size is the size of the image
    // the host hands out.
    virtual bool frame(uint32_t index, Picture& out) = 0;
    // Frame `index` as width() * height() packed words that the clip keeps
    // unchanged for as long as it lives (or until the next render of the
    // host application that owns it), or null when it has no such picture.
    // The host shows it, without a copy, in images the operator only reads
    // (clip B and storyboard fields with the packed layout); clip A, which
    // the operator writes, is always a copy from frame().
    virtual const uint32_t* view(uint32_t index) {
        (void)index;
        return nullptr;
    }
    // Frame `index` as width() * height() packed words in memory of the
    // clip's own that the operator may write, or null. The host shows it,
    // without a copy, as clip A's image with the packed layout (the image
    // the operator draws its output into); the words belong to that image
    // until it is handed back or freed. A clip that lends its memory this
    // way answers one image at a time (null again until then) and gets
    // nothing back but what the operator wrote.
    virtual uint32_t* writableView(uint32_t index) {
        (void)index;
        return nullptr;
    }
};

// A clip that shows one picture in every frame; `frames` is its frame count.
std::unique_ptr<ClipSource> stillClip(Picture picture, int frames = 1);

// The largest side of any image the host hands out or allocates. Larger
// requests are refused (null), as are sizes whose stride or buffer height
// would not fit the image record's 16-bit fields.
constexpr int kMaxImageSide = 8192;

// The word that fills every pixel of an image buffer outside its visible
// area (padding of stride, origin and extra rows). An operator that reads
// outside the visible area picks it up and produces a visibly wrong field.
constexpr uint32_t kPaddingPixel = 0xDEADBEEFu;

// How the host lays out the images it hands to the operator: a stride wider
// than the picture and an origin inside the buffer exercise the operator's
// address arithmetic. Each row holds xOrigin padding pixels, the visible
// width, then extraStride padding pixels:
//   stride       = xOrigin + width + extraStride
//   bufferHeight = yOrigin + height + extraRows
// Negative values count as 0.
struct ImageLayout {
    int extraStride = 0; // padding pixels after the visible part of each row
    int xOrigin = 0;
    int yOrigin = 0;
    int extraRows = 0; // rows added below the visible area
};

// One hostlogMessage call.
struct LogLine {
    int level = 0;
    int code = 0;
    std::string source;
    int operatorId = 0;
    std::string text;
    // One line: level and code in decimal, the source name, the operator
    // identifier as 0x and eight lower-case hex digits, the text in single
    // quotes: "4 921 src\VYN4 0x0b6b0000 ' '".
    std::string formatted() const;
};

// Back to the start: no clips, no storyboard clips, no sink, no log, field
// size 720 x 576, version 700, no abort, no fault injection, no preview
// target (preview position 3 fields, index 1, scale 1/2), no picture loader,
// no GUI driver (requests answer "no window"), counters at 0. Images still
// handed out are released; an operator that frees one later only adds a
// fault.
void reset();

// The project's field size, the size of opAllocImage(-1, -1, ...). Values
// outside 1 .. kMaxImageSide are refused (the size stays as it was).
bool setFieldSize(int width, int height);
int fieldWidth();
int fieldHeight();

// Clip 0 is A, clip 1 is B; a null source removes the clip.
void setClip(int clip, std::unique_ptr<ClipSource> source, ImageLayout layout = {});

// Registers a storyboard clip under `id` (not 0; an existing clip of that id
// is replaced). Its reported length is ceil(frames / 2), so that an operator
// that repeats a storyboard scene every 2 x length fields plays each frame
// once. Its images come in the clip's own size, laid out as `layout` says.
bool addStoryboardClip(uint32_t id, std::unique_ptr<ClipSource> source, ImageLayout layout = {});
void removeStoryboardClip(uint32_t id);

// Called for every field handed back with opPutField, with the visible area
// converted to a packed picture; its result is what opPutField returns
// (0 without a sink).
using FieldSink = std::function<int(const Picture& field)>;
void setFieldSink(FieldSink sink);
// A field where the operator handed it back: `width` x `height` packed
// words at `pixels` (the image's own buffer when it is packed, else a copy
// of its visible area), valid during the call.
struct FieldWords {
    int width = 0;
    int height = 0;
    const uint32_t* pixels = nullptr;
};
using FieldWordsSink = std::function<int(const FieldWords& field)>;
// Instead of the field sink while set: receives each field put outside a
// preview without its words being moved into a picture; its result is
// what opPutField returns.
void setFieldWordsSink(FieldWordsSink sink);
int fieldsPut(); // successful opPutField calls outside previews

// Every log line since the last clearLog.
const std::vector<LogLine>& log();
void clearLog();
// Also writes each formatted line to `file` (null: no echo).
void setLogEcho(std::FILE* file);

void setAbort(bool abort);
int abortPolls(); // how often opChkAbort was called
void setVersion(int version);

// Fault injection for tests.
// The host calls whose failure can be arranged.
enum class HostCall : int {
    allocImage,     // opAllocImage: null
    getField,       // opGetField: null
    fieldFromScene, // mainGetFieldFromSceneID: null
    getTexture,     // txGetOpImage: null
    tileTexture,    // txTileOpImagePrefs: writes nothing (it has no result)
    count
};
inline constexpr int kHostCallCount = static_cast<int>(HostCall::count);
const char* hostCallName(HostCall call); // the C function's name
// The n-th call of `call` from now (counted from 1) fails; the calls before
// and after it succeed. 0 switches it off. One failure per kind of call can
// be pending at a time.
void failCall(HostCall call, int n);
// How often `call` was made since reset(), failed calls included.
int callCount(HostCall call);
// The n-th opAllocImage call from now fails: failCall(HostCall::allocImage, n).
void failImageAllocation(int n);
// Every opGetField of this clip (0 or 1) fails with null; -1: none.
void failGetField(int clip);
int liveImages(); // images handed out and not yet released
// Pixel bytes the host holds for images: the buffers of images handed out,
// the released buffers it keeps for reuse, and its frame and field
// pictures. After the first field of a transition it stays the same field
// after field.
size_t retainedImageBytes();
// Image records the host holds: one per image handed out, plus at most
// kRetainedRecords of released images.
int imageRecords();
constexpr int kRetainedRecords = 1024;

// Misuse of the host's services that the host survived, one message each:
// an image or handle released twice or never handed out; an image released
// (freed or put) whose record the operator changed or whose buffer it wrote
// outside the visible area; a list call on a list not initialised; a node
// appended twice. A released image keeps its record, with a null pixel
// pointer, so that its address is not handed out again for the next
// kRetainedRecords images.
int faults();
const std::vector<std::string>& faultMessages();

// Preview support (opPreview). The operator whose render command answers a
// preview, and the preview scale. opPreview calls it with command 3, the
// preview flag, the preview position and this scale. Without a target
// opPreview returns -1. A null target removes it.
void setPreviewTarget(OperatorActionFunction operatorAction, int numerator, int denominator);
// The field count and index of the host's current preview position.
void setPreviewPosition(uint32_t fieldCount, uint32_t fieldIndex);
// Receives the fields that the operator hands back while a preview runs
// (instead of the field sink); its result is opPutField's result (0 without).
void setPreviewSink(FieldSink sink);
int previewCalls(); // how often opPreview was called

// The texture services' picture loader: fills `out` with the picture at
// `path` (the path from the texture preferences) and returns true, or
// returns false. Without a loader txGetOpImage returns null.
using PictureLoader = std::function<bool(const std::string& path, Picture& out)>;
void setPictureLoader(PictureLoader loader);

// The GUI driver that answers the GUI services (hostsim/gui.h). The host does
// not own it: the caller keeps it alive until it is replaced, removed (null)
// or reset() runs.
void setGuiDriver(GuiDriver* driver);
GuiDriver* guiDriver();

// The texts of the resource group "vyn_ops" for the operator the host
// loaded: an installed text file (programs/vyn/texts/vynN.txt), one text a
// line as "NUMBER TEXT" (NUMBER 0..65535, TEXT printable, at most
// kMaxResourceText characters; "#" starts a comment line). A number the
// file does not give falls back to the host's own text, or "<vyn_ops N>".
// False (and the host's own texts only) when the file cannot be read or a
// line is malformed; `why` says which.
bool loadOperatorTexts(const std::string& path, std::string& why);
void clearOperatorTexts();
// Reads such a file into `texts` without loading it.
bool readResourceTexts(const std::string& path, std::map<int, std::string>& texts, std::string& why);

// Where the pictures of the resource groups are: a directory of
// GROUP_NUMBER.png files (the installation's programs/vyn/pictures, with
// GROUP "gui" for the toolkit's own group). Empty: no files.
void setPictureDirectory(const std::string& directory);
// The PNG file of a picture handle from resGetImage, or "" when the handle
// is unknown or its file does not exist. For a driver that shows pictures.
std::string pictureFile(const void* picture);

// Resources of the GUI services still open: request windows not deleted,
// group areas not removed, text tables and picture groups not freed, texture
// requests not freed. Operators must leave all of them at 0 after a panel.
int openWindows();
int livePanels();
int liveResourceTables();
int liveTextureRequests();

} // namespace hostsim
