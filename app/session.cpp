// session.cpp - the host's side of one operator: inputs, settings, commands.
#include "app/session.h"

#include <cstring>

#include "app/arguments.h"
#include "app/default_pictures.h"
#include "app/media/png_io.h"
#include "app/media/sequence.h"
#include "host/hosttex.h"

namespace vyn::app {

SessionInputs generatedInputs(int width, int height) {
    SessionInputs inputs;
    inputs.a = std::make_unique<media::PictureClip>(defaultPictureA(width, height));
    inputs.b = std::make_unique<media::PictureClip>(defaultPictureB(width, height));
    inputs.width = width;
    inputs.height = height;
    return inputs;
}

namespace {

// The reason readPng gives for a failure stays in `why` and is dropped; the host learns only that
// the picture could not be read.
bool loadPicture(const std::string& path, hostsim::Picture& out) {
    std::string why;
    return vyn::app::media::readPng(path, out, why);
}

// The numeric value of `setting` indexes the variant's offsets, so the order of the enum and of
// that table must agree. Turning kAbsent into a RunError here keeps it from being used as a
// position in the block.
int settingOffset(const OperatorVariant& variant, Setting setting) {
    const int offset = variant.settings.offsets[static_cast<int>(setting)];
    if (offset == kAbsent) throw RunError(commandName(variant) + " has no " + settingName(setting) + " setting");
    return offset;
}

} // namespace

// The library is constructed before the host is reset, and the sizes are copied before the clips
// are moved out of `inputs`.
Session::Session(const OperatorVariant& variant, SessionInputs inputs)
    : variant_(variant), library_(variant), width_(inputs.width), height_(inputs.height) {
    hostsim::reset();
    if (!hostsim::setFieldSize(inputs.width, inputs.height))
        throw RunError("field size " + std::to_string(inputs.width) + "x" + std::to_string(inputs.height) +
                       " refused by the host");
    hostsim::setClip(0, std::move(inputs.a));
    hostsim::setClip(1, std::move(inputs.b));
    // Registered under the same identifier that apply writes into backgroundScene, so
    // SessionSettings::backgroundClip presupposes that a background was passed in.
    if (inputs.background) hostsim::addStoryboardClip(kBackgroundClipId, std::move(inputs.background));
    hostsim::setPictureLoader(loadPicture);
    exportHostHome();
    // The texts the panels show are the loaded operator's; without installed
    // texts the host's own serve.
    std::string why;
    hostsim::loadOperatorTexts(textsFile(variant), why);
    hostsim::setPictureDirectory(hostHome() + "/programs/vyn/pictures");
    library_.info();
}

Session::~Session() {
    // Sent from the destructor body because library_ is still alive here; members are destroyed
    // only afterwards.
    release();
    // render takes its sinks down itself unless an exception leaves it early. They capture `this`,
    // so none may outlive the session.
    hostsim::setFieldSink(nullptr);
    hostsim::setFieldWordsSink(nullptr);
}

// Writes go straight into the block one after another, so a RunError partway leaves the earlier
// ones in place.
void Session::apply(const SessionSettings& settings) {
    const std::span<unsigned char> block = library_.settingsBlock();
    for (const auto& [setting, value] : settings.words) writeWord(block, settingOffset(variant_, setting), value);
    if (settings.texture) {
        // The limit leaves room for a terminator: a path of TEXTURE_PATH_SIZE - 1 bytes is the
        // longest accepted, and the zero-filled record supplies the zero after it.
        if (settings.texture->size() >= TEXTURE_PATH_SIZE) throw RunError("texture path too long");
        TexturePrefs prefs{};
        std::memcpy(prefs.path, settings.texture->data(), settings.texture->size());
        prefs.tiling = settings.tiling;
        const int offset = settingOffset(variant_, Setting::texturePrefs);
        if (static_cast<size_t>(offset) + sizeof prefs > block.size())
            throw RunError("texture preferences outside the settings block");
        // The whole record is replaced, so nothing of a longer earlier path remains behind a
        // shorter new one.
        std::memcpy(block.data() + offset, &prefs, sizeof prefs);
    }
    if (settings.backgroundClip) writeWord(block, settingOffset(variant_, Setting::backgroundScene), kBackgroundClipId);
    if (settings.smoothing) {
        // The smoothing choice lives in the operator's tag list, not in the settings block, so it
        // has no offset in the variant.
        ChoiceEntry* choice = library_.choiceEntry();
        if (!choice) throw RunError(commandName(variant_) + ": the tag list has no smoothing choice");
        choice->current = *settings.smoothing;
    }
}

uint32_t Session::settingWord(Setting setting) {
    const std::span<unsigned char> block = library_.settingsBlock();
    const int offset = settingOffset(variant_, setting);
    uint32_t word = 0;
    // A word must lie wholly inside the block, otherwise the result stays 0: in a block of 100
    // bytes, offset 96 is the last one read.
    if (offset >= 0 && static_cast<size_t>(offset) + sizeof word <= block.size())
        std::memcpy(&word, block.data() + offset, sizeof word);
    return word;
}

// Fields not set here stay zero, fieldIndex among them, which render fills in afterwards.
ActionMessage Session::message(uint16_t command, uint32_t fieldCount, const CommandOptions& options) const {
    ActionMessage m{};
    m.command = command;
    m.flags = static_cast<uint8_t>((options.preview ? ACTION_FLAG_PREVIEW : 0) |
                                   (options.alternateTexture ? ACTION_FLAG_ALTERNATE_TEXTURE : 0));
    m.fieldCount = fieldCount;
    m.scaleNumerator = options.previewNumerator;
    m.scaleDenominator = options.previewDenominator;
    return m;
}

int Session::sendInitialise(uint32_t fieldCount, const CommandOptions& options) {
    // Starts the log afresh, so that a failure message quotes a line from this attempt and not
    // from an earlier one.
    hostsim::clearLog();
    // Set before the command goes out, so the release follows even when the operator reports
    // failure.
    needsRelease_ = true;
    return library_.action(message(COMMAND_INITIALISE, fieldCount, options));
}

void Session::initialise(uint32_t fieldCount, const CommandOptions& options) {
    if (sendInitialise(fieldCount, options) != 0)
        throw RunError(commandName(variant_) + " could not initialise (HOSTHOME " + hostHome() + "): " + lastLogLine());
}

int Session::render(uint32_t fieldCount, uint32_t fieldIndex, const CommandOptions& options) {
    fieldReceived_ = false;
    // The words sink takes precedence over the picture sink. With either set, field_ is not
    // written and field() keeps whatever it held before.
    if (wordsSink_) {
        hostsim::setFieldWordsSink([this](const hostsim::FieldWords& field) {
            fieldReceived_ = true;
            return wordsSink_(field);
        });
    } else {
        hostsim::setFieldSink([this](const hostsim::Picture& field) {
            fieldReceived_ = true;
            if (sink_) return sink_(field);
            field_ = field;
            return 0;
        });
    }
    ActionMessage m = message(COMMAND_RENDER, fieldCount, options);
    m.fieldIndex = fieldIndex;
    const int result = library_.action(m);
    hostsim::setFieldSink(nullptr);
    hostsim::setFieldWordsSink(nullptr);
    return result;
}

const hostsim::Picture& Session::renderField(uint32_t fieldCount, uint32_t fieldIndex, const CommandOptions& options) {
    const int result = render(fieldCount, fieldIndex, options);
    // A zero result alone is not enough: if no field was handed back, field_ could still hold the
    // picture of an earlier render.
    if (result != 0 || !fieldReceived_)
        throw RunError(commandName(variant_) + " could not render field " + std::to_string(fieldIndex) + ": " +
                       lastLogLine());
    return field_;
}

void Session::release() {
    if (!needsRelease_) return;
    // Cleared before the command is sent, so an explicit release followed by the destructor sends
    // only one.
    needsRelease_ = false;
    library_.action(message(COMMAND_RELEASE, 0, {}));
}

std::string Session::lastLogLine() {
    // The session clears the log only when it initialises, so after a failed render the last line
    // may stem from an earlier field.
    const auto& lines = hostsim::log();
    if (lines.empty()) return "no log entry";
    return "host log: " + lines.back().formatted();
}

} // namespace vyn::app
