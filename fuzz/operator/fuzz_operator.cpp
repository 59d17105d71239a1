// The whole operator as a host drives it, from arbitrary bytes: a settings
// block with any values, fields of any size, origin and stride the host
// allows, scene and object files made by the file writers and then damaged,
// and a run of commands (initialise, render any field of any transition,
// release, the panels and the archive with a GUI that answers at random,
// create directory, unknown commands), with host calls failing on the way.
// After every input the host must have back every image, window, panel,
// table and request it handed out, have seen no misuse of its services, and
// every field handed back must be fully written.
//
// Built once per operator (fuzz_operator_vyn1 .. fuzz_operator_vyn5).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/scene/file_writers.h"
#include "frame/entry_points.h"
#include "host/hosttex.h"
#include "hostsim/gui.h"
#include "hostsim/host.h"
#include "ops/variant.h"

namespace {

namespace fs = std::filesystem;
using namespace vyn;

// Aborts instead of using assert, so that the checks also work in builds with NDEBUG; the fuzzer
// records the abort as a crash.
void check(bool condition) {
    if (!condition) std::abort();
}

// ---- the installation tree --------------------------------------------------

struct Tree {
    fs::path home;
    fs::path objects;
};

// Makes the directories on the first call and hands out the same paths afterwards, so one tree
// serves all inputs of the process.
const Tree& tree() {
    static const Tree made = [] {
        // Prefers /dev/shm, which is held in memory, since files are rewritten for each input. The
        // process number in the name keeps fuzzers running side by side out of each other's trees.
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        Tree t;
        t.home = base / ("vyn-fuzz-operator-" + std::to_string(getpid()));
        t.objects = t.home / "programs/vyn/objects";
        fs::create_directories(t.home / "programs/vyn/scenes");
        fs::create_directories(t.objects);
        // Set before the operator is first called, because LLVMFuzzerTestOneInput asks for the
        // tree ahead of everything else.
        setenv("HOSTHOME", t.home.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(tree().home, ignored);
        });
        return t;
    }();
    return made;
}

// The object files that scene entries may name; written anew for every input.
constexpr const char* kObjectFiles[] = {"quad.hlw", "cube.hlw", "tri.hlw"};

// Names a scene entry may hold: objects that exist in any letter case, with
// either separator, without one, missing, and names that name no file.
constexpr const char* kEntryNames[] = {
    "objects/quad.hlw", "OBJECTS\\CUBE.HLW", "scenes/x/tri", "NULL",       "quad.hlw",
    "objects/missing",  "objects/",          "objects/..",   "a\\b\\Quad", "objects/cube.hlw.hlw",
};

// The path of a scene's file. The operator's text must end in two digits and four more characters,
// which puts the digits at size - 6. Files count from 1, so scene 0 is written as "01" and scene
// 98 as "99".
std::string sceneFile(int32_t number) {
    std::string text = thisOperator().sceneText;
    const std::size_t digits = text.size() - 6;
    text[digits] = static_cast<char>('0' + (number + 1) / 10);
    text[digits + 1] = static_cast<char>('0' + (number + 1) % 10);
    return tree().home.string() + text;
}

// A few bytes changed, and sometimes the file cut short.
void damage(FuzzedDataProvider& in, std::vector<uint8_t>& bytes) {
    // Often only a few bytes differ from a well-formed file, so a reader gets past its first
    // checks and meets the damage deeper in.
    const int edits = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < edits && !bytes.empty(); ++i)
        bytes[in.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1)] = in.ConsumeIntegral<uint8_t>();
    // One time in eight the file is cut to a random length, which may be 0 or the full length.
    if (in.ConsumeIntegralInRange(0, 7) == 0) bytes.resize(in.ConsumeIntegralInRange<std::size_t>(0, bytes.size()));
}

// Mostly a value in -2..2; one time in sixteen any finite float, up to the largest, to provoke
// overflow in the geometry.
float coordinate(FuzzedDataProvider& in) {
    return in.ConsumeIntegralInRange(0, 15) == 0 ? in.ConsumeFloatingPoint<float>()
                                                 : in.ConsumeFloatingPointInRange(-2.0f, 2.0f);
}

void writeObject(FuzzedDataProvider& in, const char* name) {
    writers::ObjectData object;
    const int points = in.ConsumeIntegralInRange(0, 10);
    for (int i = 0; i < points; ++i) object.points.push_back({coordinate(in), coordinate(in), coordinate(in)});
    const int faces = in.ConsumeIntegralInRange(0, 10);
    for (int i = 0; i < faces; ++i) {
        // Valid corners are 0..points - 1, so both ends of this range, -1 and points, name no
        // point. With no points at all, neither possible value is valid.
        const auto corner = [&] { return in.ConsumeIntegralInRange<int32_t>(-1, points); };
        std::array<float, 6> uv{};
        // Reaches half a unit past 0..1 on either side.
        for (float& c : uv) c = in.ConsumeFloatingPointInRange(-0.5f, 1.5f);
        object.faces.push_back(writers::makeFace(corner(), corner(), corner(), in.ConsumeIntegralInRange(-1, 7), uv));
    }
    // 480 stands twice, so it is drawn in two of six cases and each other length in one.
    static constexpr int kRecordLengths[] = {480, 480, 156, 20, 12, 1};
    object.faceRecordLength = in.PickValueInArray(kRecordLengths);
    // The main header may have any length from empty to 244 bytes, filled with zeros.
    object.mainHeader.assign(in.ConsumeIntegralInRange<std::size_t>(0, 244), 0);
    std::vector<uint8_t> bytes = writers::encodeObject(object);
    // Damage comes after encoding, so the bytes can contradict each other in ways the writer
    // itself would not produce.
    damage(in, bytes);
    writers::writeFile((tree().objects / name).string(), bytes);
}

// A quarter of the tracks are constant 0, a quarter constant at a random value, and half have up
// to six random keys, possibly none.
Track randomTrack(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return writers::constantTrack(0.0f);
    case 1: return writers::constantTrack(coordinate(in));
    default: break;
    }
    std::vector<Keyframe> keys;
    const int count = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
        Keyframe key = writers::makeKey(in.ConsumeFloatingPointInRange(-1.0f, 18.0f), coordinate(in),
                                        in.ConsumeIntegralInRange(-1, 6));
        key.tensionOrInHandleTime = coordinate(in);
        key.continuityOrInHandleValue = coordinate(in);
        key.biasOrOutHandleTime = coordinate(in);
        key.inTangentOrOutHandleValue = coordinate(in);
        key.outTangent = coordinate(in);
        // Keys are passed on in the order they were drawn, so their positions need not rise.
        keys.push_back(key);
    }
    Track track = writers::makeTrack(keys);
    // One time in sixteen the stored count is replaced by any number, negative ones included, and
    // no longer matches the keys.
    if (in.ConsumeIntegralInRange(0, 15) == 0) track.keyCount = in.ConsumeIntegral<int32_t>();
    return track;
}

void writeSceneFile(FuzzedDataProvider& in, int32_t number) {
    // The number comes from a settings block that may hold anything. Beyond 98 the file name would
    // need a third digit, so no file is written.
    if (number < 0 || number > 98) return;
    std::vector<writers::SceneRecordData> records;
    const int count = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        writers::SceneRecordData record =
            writers::restingRecord(in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeRandomLengthString(300)
                                                                        : in.PickValueInArray(kEntryNames));
        for (Track& track : record.tracks)
            if (in.ConsumeBool()) track = randomTrack(in);
        records.push_back(record);
    }
    std::vector<uint8_t> bytes = writers::encodeScene(records);
    damage(in, bytes);
    writers::writeFile(sceneFile(number), bytes);
}

// ---- the host's side ----------------------------------------------------------

hostsim::Picture pattern(int width, int height, uint32_t seed) {
    hostsim::Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = static_cast<uint32_t>((i * 2654435761u) ^ seed) | 0xFFu;
    return p;
}

// A side of an image: mostly small, sometimes at or beyond what the
// working buffers hold.
int side(FuzzedDataProvider& in, int large) {
    // One time in thirty-two a side is large: for a limit of 3840 that is 3840, 3841, 5000, 8192
    // or 9000. All other sides are 1..48.
    if (in.ConsumeIntegralInRange(0, 31) == 0) return in.PickValueInArray({large, large + 1, 5000, 8192, 9000});
    return in.ConsumeIntegralInRange(1, 48);
}

void pictureSize(FuzzedDataProvider& in, int& width, int& height) {
    width = side(in, 3840);
    height = side(in, 2160);
    // One large side at a time keeps an input quick.
    if (width > 48 && height > 48) height = 2;
}

hostsim::ImageLayout layout(FuzzedDataProvider& in) {
    // Half of the images get the default layout; the others get four small numbers, each of which
    // may be -1.
    if (in.ConsumeBool()) return {};
    return {in.ConsumeIntegralInRange(-1, 5), in.ConsumeIntegralInRange(-1, 5), in.ConsumeIntegralInRange(-1, 5),
            in.ConsumeIntegralInRange(-1, 3)};
}

// A clip of a few frames, each a different picture.
class PatternClip final : public hostsim::ClipSource {
public:
    PatternClip(int frames, int width, int height, uint32_t seed)
        : frames_(frames), width_(width), height_(height), seed_(seed) {}
    int frameCount() const override { return frames_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    // Answers any index, also past the last frame, because the index only shifts the seed.
    bool frame(uint32_t index, hostsim::Picture& out) override {
        out = pattern(width_, height_, seed_ + index);
        return true;
    }

private:
    int frames_, width_, height_;
    uint32_t seed_;
};

void checkField(const hostsim::Picture& field) {
    // The output conversion leaves byte 0 at 0; the host fills what nobody
    // wrote with its padding word, whose byte 0 is not.
    for (const uint32_t word : field.pixels) check((word & 0xFFu) == 0);
}

// A GUI whose user answers every question at random and gives up after a
// while, so that every panel ends.
class RandomGui final : public hostsim::GuiDriver {
public:
    explicit RandomGui(FuzzedDataProvider& in) : in_(in) {}

    int openRequest(const hostsim::RequestInfo&) override {
        // Element handles belong to one request, so those of the previous one are forgotten.
        elements_.clear();
        // One time in eight the request is answered with 1 instead of 0.
        return in_.ConsumeIntegralInRange(0, 7) == 0 ? 1 : 0;
    }
    bool panelAvailable() override { return in_.ConsumeIntegralInRange(0, 15) != 0; }
    void elementAdded(const hostsim::ElementInfo& element) override { elements_.push_back(element.handle); }
    PanelMessage receive(int) override {
        // The count runs over all panels of an input: from the 65th message on, only cancel or
        // confirm is sent. Once the input is used up, ConsumeBool yields false, so the answer is
        // confirm and a loop waiting for the user still ends.
        if (++messages_ > kMessagesPerInput || in_.remaining_bytes() == 0)
            return hostsim::makePanelMessage(in_.ConsumeBool() ? PANEL_MESSAGE_CANCEL : PANEL_MESSAGE_CONFIRM);
        // Element messages stand three times among eight entries; 0, 5 and 0xFFFF are sent beside
        // the named kinds.
        const uint16_t kind =
            in_.PickValueInArray<uint16_t>({PANEL_MESSAGE_ELEMENT, PANEL_MESSAGE_ELEMENT, PANEL_MESSAGE_ELEMENT,
                                            PANEL_MESSAGE_CANCEL, PANEL_MESSAGE_CONFIRM, 0, 5, 0xFFFF});
        uint32_t element = in_.ConsumeIntegral<uint32_t>();
        // Seven times in eight the message names an element that was really added; otherwise, or
        // when there are none, the handle is arbitrary.
        if (!elements_.empty() && in_.ConsumeIntegralInRange(0, 7) != 0)
            element = elements_[in_.ConsumeIntegralInRange<std::size_t>(0, elements_.size() - 1)];
        const uint32_t value =
            in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 20) : in_.ConsumeIntegral<uint32_t>();
        return hostsim::makePanelMessage(kind, element, value);
    }
    hostsim::PaletteAnswer paletteRequest(uint32_t colour) override {
        // The colour comes back unchanged half of the time.
        return {in_.ConsumeIntegralInRange(-1, 0), in_.ConsumeIntegralInRange<uint32_t>(0, 2),
                in_.ConsumeBool() ? colour : in_.ConsumeIntegral<uint32_t>()};
    }
    hostsim::ArchiveAnswer archivesRequest(const std::string&) override {
        return {in_.ConsumeIntegralInRange(-1, 0), in_.ConsumeIntegralInRange<uint32_t>(3, 7)};
    }
    hostsim::FileAnswer fileRequest(const std::string& directory, uint32_t) override {
        // Only names inside the installation tree, so that nothing outside it is touched.
        static constexpr const char* kNames[] = {"a.arc", "b", "", "../vyn1/a.arc", "missing/x"};
        std::string path = directory + in_.PickValueInArray(kNames);
        // rfind from position 0 is a test for a prefix. An empty directory with the name "b", for
        // example, does not start with the tree's path and is replaced by a.arc in the tree.
        if (path.rfind(tree().home.string(), 0) != 0) path = (tree().home / "a.arc").string();
        return {in_.ConsumeIntegralInRange(-1, 0), in_.ConsumeIntegralInRange<uint32_t>(0, 2), path};
    }
    bool textureRequestAvailable() override { return in_.ConsumeIntegralInRange(0, 7) != 0; }
    hostsim::TextureAnswer textureRequest(const TexturePrefs& current, int) override {
        hostsim::TextureAnswer answer{in_.ConsumeIntegralInRange(-1, 0), in_.ConsumeIntegralInRange(0, 2), current};
        if (in_.ConsumeBool()) {
            // The field is cleared first and at most TEXTURE_PATH_SIZE - 1 bytes are copied, so
            // the path stays terminated. changeSetting covers the path without a terminator.
            std::memset(answer.prefs.path, 0, sizeof answer.prefs.path);
            const std::string path = in_.ConsumeRandomLengthString(TEXTURE_PATH_SIZE - 1);
            std::memcpy(answer.prefs.path, path.data(), path.size());
            answer.prefs.tiling = in_.ConsumeIntegralInRange<uint32_t>(0, 4);
        }
        return answer;
    }
    // Answers 0, the number of the storyboard clip, or one that was not registered. As that clip
    // is set up for only half of the inputs, its number may lead nowhere too.
    uint32_t selectScene() override { return in_.PickValueInArray<uint32_t>({0, kStoryboardId, 12345}); }

    static constexpr uint32_t kStoryboardId = 7;

private:
    static constexpr int kMessagesPerInput = 64;
    FuzzedDataProvider& in_;
    std::vector<uint32_t> elements_;
    int messages_ = 0;
};

// ---- the operator's side ------------------------------------------------------

struct Boundary {
    uint8_t* settings = nullptr;
    uint32_t settingsSize = 0;
    uint32_t* smoothingChoice = nullptr;
};

Boundary findBoundary(const InfoTag* tags) {
    Boundary b;
    // The list ends at the entry whose tag is 0. Of the entries, only tag 9, the settings block,
    // and tag 6, the smoothing choice, are used here.
    for (const InfoTag* tag = tags; tag->tag != 0; ++tag) {
        if (tag->tag == INFO_TAG(9)) {
            const auto* entry = reinterpret_cast<const SettingsEntry*>(tag->value);
            b.settings = static_cast<uint8_t*>(entry->block);
            b.settingsSize = entry->size;
        } else if (tag->tag == INFO_TAG(6)) {
            b.smoothingChoice = &reinterpret_cast<ChoiceEntry*>(tag->value)->current;
        }
    }
    // Both must have been found, since the rest of the test writes through these pointers without
    // asking again.
    check(b.settings != nullptr && b.smoothingChoice != nullptr && b.settingsSize <= kMaxSettingsBlock);
    return b;
}

// One settings word changed: a named field (small values mostly) or any byte.
void changeSetting(FuzzedDataProvider& in, const Boundary& b) {
    const SettingsLayout& layout = thisOperator().settings;
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
        // One time in eight any single byte changes, wherever it lies, so bytes outside the named
        // fields are reached as well.
        b.settings[in.ConsumeIntegralInRange<uint32_t>(0, b.settingsSize - 1)] = in.ConsumeIntegral<uint8_t>();
        return;
    }
    const int field = in.ConsumeIntegralInRange(0, kSettingCount - 1);
    const int16_t offset = layout.offsets[field];
    // Not every operator has every setting; for an absent one nothing changes.
    if (offset == kAbsent) return;
    if (static_cast<Setting>(field) == Setting::texturePrefs) {
        auto* prefs = reinterpret_cast<TexturePrefs*>(b.settings + offset);
        std::memset(prefs->path, 0, sizeof prefs->path);
        static constexpr const char* kPaths[] = {"t.png", "", "missing.png"};
        // One time in eight the path fills its whole field with 'x' and leaves no room for a
        // terminating zero, so the operator must not rely on finding one.
        const std::string path = in.ConsumeIntegralInRange(0, 7) == 0 ? std::string(TEXTURE_PATH_SIZE, 'x')
                                                                      : std::string(in.PickValueInArray(kPaths));
        std::memcpy(prefs->path, path.data(), std::min(path.size(), sizeof prefs->path));
        prefs->tiling = in.ConsumeIntegralInRange<uint32_t>(0, 4);
        return;
    }
    // Half of the values are 0..16, where valid choices are likely to lie; the other half are any
    // 32 bits.
    const uint32_t value =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 16) : in.ConsumeIntegral<uint32_t>();
    std::memcpy(b.settings + offset, &value, sizeof value);
}

// Builds one message and calls the operator's entry point directly, returning its result. Without
// fieldCommand the field count and index stay 0.
int sendCommand(uint16_t command, uint16_t subCommand, FuzzedDataProvider& in, bool fieldCommand) {
    ActionMessage message{};
    message.command = command;
    message.subCommand = subCommand;
    message.flags = in.ConsumeBool() ? 0 : in.ConsumeIntegral<uint8_t>();
    if (fieldCommand) {
        // Count and index are drawn independently, so a count of 0 and an index beyond the count
        // both occur.
        message.fieldCount =
            in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 6) : in.ConsumeIntegral<uint32_t>();
        message.fieldIndex =
            in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 6) : in.ConsumeIntegral<uint32_t>();
    }
    // The scale is 1/2 when both draws keep the usual values; otherwise either part may be any
    // 16-bit number, including 0 and negative ones.
    message.scaleNumerator = in.ConsumeBool() ? 1 : in.ConsumeIntegral<int16_t>();
    message.scaleDenominator = in.ConsumeBool() ? 2 : in.ConsumeIntegral<int16_t>();
    return OperatorAction(&message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const Tree& files = tree();
    // The simulated host keeps its state between calls in the same process, so it is reset before
    // each input.
    hostsim::reset();
    for (int n = 1; n <= 5; ++n) {
        std::error_code ignored;
        // Clears what an earlier input may have created in the operators' own directories. A
        // directory that does not exist is no error here.
        fs::remove_all(files.home / ("programs/vyn/vyn" + std::to_string(n)), ignored);
    }

    // The operator as loaded: its tag list, then the stored settings.
    const Boundary boundary = findBoundary(GetOperatorInfo());
    if (in.ConsumeIntegralInRange(0, 3) == 0) {
        // ConsumeBytes returns fewer bytes than asked for when the input runs short, so only that
        // many are copied and the rest of the block keeps its contents.
        const std::vector<uint8_t> block = in.ConsumeBytes<uint8_t>(boundary.settingsSize);
        if (!block.empty()) std::memcpy(boundary.settings, block.data(), block.size());
    }
    const int changes = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < changes; ++i) changeSetting(in, boundary);
    *boundary.smoothingChoice =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 4) : in.ConsumeIntegral<uint32_t>();

    // The installation data the settings name.
    for (const char* name : kObjectFiles) writeObject(in, name);
    const SettingsLayout& settingsLayout = thisOperator().settings;
    // The scene numbers are read back after the random changes, so the files written are those the
    // settings now name. A setting changed later, between commands, may name a scene that was not
    // written for this input.
    for (const Setting scene : {Setting::sceneNumber, Setting::secondSceneNumber}) {
        const int16_t offset = settingsLayout.offsets[static_cast<int>(scene)];
        if (offset == kAbsent) continue;
        int32_t number = 0;
        std::memcpy(&number, boundary.settings + offset, sizeof number);
        writeSceneFile(in, number);
    }

    // The host: field size, clips, a storyboard clip, a texture picture.
    int width = 0;
    int height = 0;
    pictureSize(in, width, height);
    hostsim::setFieldSize(width, height);
    // Half of the time clip B has the size of clip A and the field; otherwise it gets its own.
    const bool sameSize = in.ConsumeBool();
    int bWidth = width;
    int bHeight = height;
    if (!sameSize) pictureSize(in, bWidth, bHeight);
    // One time in sixteen clip A is not set, and the same holds for clip B below, so commands also
    // run with an input missing.
    if (in.ConsumeIntegralInRange(0, 15) != 0)
        hostsim::setClip(0, std::make_unique<PatternClip>(in.ConsumeIntegralInRange(1, 4), width, height, 1),
                         layout(in));
    if (in.ConsumeIntegralInRange(0, 15) != 0)
        hostsim::setClip(1, std::make_unique<PatternClip>(in.ConsumeIntegralInRange(1, 4), bWidth, bHeight, 2),
                         layout(in));
    if (in.ConsumeBool()) {
        int sw = width;
        int sh = height;
        if (in.ConsumeBool()) pictureSize(in, sw, sh);
        hostsim::addStoryboardClip(RandomGui::kStoryboardId,
                                   std::make_unique<PatternClip>(in.ConsumeIntegralInRange(0, 5), sw, sh, 3),
                                   layout(in));
    }
    int tw = 0;
    int th = 0;
    pictureSize(in, tw, th);
    const bool textureLoads = in.ConsumeIntegralInRange(0, 7) != 0;
    // Captured by value, because the loader stays installed in the host beyond this statement.
    // Only "t.png" can load, and for one input in eight not even that, so every texture path then
    // fails.
    hostsim::setPictureLoader([=](const std::string& path, hostsim::Picture& out) {
        if (!textureLoads || path != "t.png") return false;
        out = pattern(tw, th, 4);
        return true;
    });
    // Each field is checked as it arrives, so a pixel left unwritten stops the run at the command
    // that caused it.
    hostsim::setFieldSink([](const hostsim::Picture& field) {
        checkField(field);
        return 0;
    });
    hostsim::setPreviewSink([](const hostsim::Picture& field) {
        checkField(field);
        return 0;
    });
    hostsim::setPreviewTarget(OperatorAction, in.ConsumeIntegralInRange(-1, 3), in.ConsumeIntegralInRange(-1, 4));
    hostsim::setPreviewPosition(in.ConsumeIntegralInRange<uint32_t>(0, 5), in.ConsumeIntegralInRange<uint32_t>(0, 5));
    RandomGui gui(in);
    hostsim::setGuiDriver(&gui);

    // The commands.
    const int steps = in.ConsumeIntegralInRange(1, 10);
    // Stops early when the input is used up, since further steps would only repeat the same
    // default draws.
    for (int step = 0; step < steps && in.remaining_bytes() > 0; ++step) {
        // Nothing enforces a sensible order: a render may come before any initialise or after a
        // release, and the operator has to cope. Renders take three of the twelve numbers and
        // initialise two.
        switch (in.ConsumeIntegralInRange(0, 11)) {
        case 0:
        // The results of initialise, render and release are not checked at this point, because
        // damaged files or failing host calls may make them fail. The panel, directory and unknown
        // commands below must return 0 regardless.
        case 1: sendCommand(COMMAND_INITIALISE, 0, in, false); break;
        case 2:
        case 3:
        case 4: sendCommand(COMMAND_RENDER, 0, in, true); break;
        case 5: sendCommand(COMMAND_RELEASE, 0, in, false); break;
        case 6:
            // The panels and the archive: a hook that needs no change when
            // they arrive, since the GUI above answers whatever they ask.
            check(sendCommand(COMMAND_ACTION, in.ConsumeIntegralInRange<uint16_t>(0, 4), in, false) == 0);
            break;
        case 7: check(sendCommand(COMMAND_CREATE_DIRECTORY, 0, in, false) == 0); break;
        case 8: {
            // Unknown commands also get random field numbers, which must not matter.
            const uint16_t other = in.PickValueInArray<uint16_t>({0, 5, 6, 8, 0xFFFF});
            check(sendCommand(other, in.ConsumeIntegral<uint16_t>(), in, true) == 0);
            break;
        }
        case 9: changeSetting(in, boundary); break;
        case 10:
            // The failure is only arranged here; it can strike in a later step or in the final
            // release.
            hostsim::failCall(static_cast<hostsim::HostCall>(in.ConsumeIntegralInRange(0, hostsim::kHostCallCount - 1)),
                              in.ConsumeIntegralInRange(1, 3));
            break;
        case 11: hostsim::setAbort(in.ConsumeBool()); break;
        }
    }
    // A release must succeed from any state, also after an earlier release or with no initialise.
    // It has to come before the counts below, which would otherwise include what the operator
    // still rightly holds.
    check(sendCommand(COMMAND_RELEASE, 0, in, false) == 0);

    // Everything the host handed out is back, and nothing was misused.
    check(hostsim::liveImages() == 0);
    check(hostsim::faults() == 0);
    check(hostsim::openWindows() == 0 && hostsim::livePanels() == 0);
    check(hostsim::liveResourceTables() == 0 && hostsim::liveTextureRequests() == 0);
    // The driver is a local object, so the host must let go of it before this function returns.
    hostsim::setGuiDriver(nullptr);
    hostsim::setPreviewTarget(nullptr, 1, 2);
    return 0;
}
