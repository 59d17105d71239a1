// session.h - one operator driven as the host drives it.
//
// A Session is what every program that renders through the real operators
// needs: it sets up the stand-in host (field size, clip A, clip B and an
// optional storyboard clip for a clip background, the texture picture
// loader, HOSTHOME in the environment), loads the operator library
// (OperatorLibrary) and calls GetOperatorInfo once, writes settings into the
// settings block through the variant's layout, initialises the operator,
// renders field i of n and keeps the picture the operator hands back, and
// sends the release command when it ends (after any initialise, successful
// or not, as the operator expects).
//
// The stand-in host is one per process, so at most one Session may live at a
// time. Used by `vyn render`, `vyn sheet` and the checks of the scene
// library.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/operator_library.h"
#include "hostsim/host.h"
#include "ops/variant.h"

namespace vyn::app {

// The storyboard identifier under which a clip background is registered.
inline constexpr uint32_t kBackgroundClipId = 1;

struct SessionInputs {
    std::unique_ptr<hostsim::ClipSource> a;          // clip 0, the outgoing clip
    std::unique_ptr<hostsim::ClipSource> b;          // clip 1, the incoming clip
    std::unique_ptr<hostsim::ClipSource> background; // storyboard clip, or null
    int width = 0;                                   // the project's field size
    int height = 0;
};

// The two generated pictures (app/default_pictures.h) as clips A and B of a
// project of width x height, without a background clip.
SessionInputs generatedInputs(int width, int height);

// What a session writes into the operator's settings.
struct SessionSettings {
    // Words written at the variant's offset of each setting. The setting
    // must be one the operator has.
    std::map<Setting, uint32_t> words;
    // A texture picture: the texture preferences get this path and tiling.
    std::optional<std::string> texture;
    uint32_t tiling = 0;
    // backgroundScene names the storyboard clip registered by the session.
    bool backgroundClip = false;
    // The current choice of the smoothing ChoiceEntry (tag 6).
    std::optional<uint32_t> smoothing;
};

// The flags and scale of the initialise and render commands.
struct CommandOptions {
    bool preview = false;
    bool alternateTexture = false;
    int16_t previewNumerator = 1;
    int16_t previewDenominator = 1;
};

class Session {
public:
    // Resets the stand-in host, registers the inputs, exports HOSTHOME and
    // loads the operator library. Throws RunError when it cannot be loaded
    // or the field size is refused.
    Session(const OperatorVariant& variant, SessionInputs inputs);
    ~Session(); // releases the operator when it was initialised
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const OperatorVariant& variant() const { return variant_; }
    OperatorLibrary& library() { return library_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Writes `settings` into the block (and the choice entry). Settings take
    // effect as the operator reads them: files at the next initialise, the
    // rest at the next field. Throws RunError for a setting the block cannot
    // hold.
    void apply(const SessionSettings& settings);
    // The 32-bit word of `setting` in the settings block (0 when the
    // operator has no such setting).
    uint32_t settingWord(Setting setting);

    // The initialise command for a transition of `fieldCount` fields; a
    // second call initialises again (the operator first releases what it
    // had). Throws RunError with the host's last log line on failure.
    void initialise(uint32_t fieldCount, const CommandOptions& options = {});
    // As initialise, returning the operator's result (the host's log tells
    // why it failed); the release command follows either way.
    int sendInitialise(uint32_t fieldCount, const CommandOptions& options = {});

    // The render command for field `fieldIndex` of `fieldCount`; returns the
    // operator's result. On success the field handed back is field().
    int render(uint32_t fieldCount, uint32_t fieldIndex, const CommandOptions& options = {});

    // As render, and throws RunError unless the operator rendered the field.
    const hostsim::Picture& renderField(uint32_t fieldCount, uint32_t fieldIndex, const CommandOptions& options = {});

    // The last field the operator handed back (outside previews).
    const hostsim::Picture& field() const { return field_; }

    // Where the fields handed back go: without a sink the session keeps the
    // last one (field()); a sink receives each one instead, and its result
    // is what opPutField answers the operator. Null goes back to keeping.
    void setFieldSink(hostsim::FieldSink sink) { sink_ = std::move(sink); }
    // Instead, while set: a sink that receives each field where the
    // operator left it (hostsim::setFieldWordsSink), without a copy.
    void setFieldWordsSink(hostsim::FieldWordsSink sink) { wordsSink_ = std::move(sink); }

    // The release command, when an initialise was sent since the last one.
    void release();

    // "host log: <last line>", or "no log entry".
    static std::string lastLogLine();

private:
    ActionMessage message(uint16_t command, uint32_t fieldCount, const CommandOptions& options) const;

    const OperatorVariant& variant_;
    OperatorLibrary library_;
    int width_ = 0;
    int height_ = 0;
    bool needsRelease_ = false;
    bool fieldReceived_ = false;
    hostsim::Picture field_;
    hostsim::FieldSink sink_;
    hostsim::FieldWordsSink wordsSink_;
};

} // namespace vyn::app
