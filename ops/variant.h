// variant.h - what makes one operator of the family different from the others.
//
// The five operators share every line of code; ops/variants.cpp describes
// them side by side, one OperatorVariant each: names and codes, the settings
// block and its defaults, paths, the records of the tag list, and the few
// pipeline steps where it differs. The shared code reads the description; it
// never branches on operator numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ops/panel_variant.h"

namespace vyn {

// Settings fields by name. The offset of each field differs between
// operators; a field an operator does not have is at kAbsent.
enum class Setting : int {
    sceneNumber,
    mirrorMode,
    reverse,
    lightingMode,
    lightIntensity,
    lightPosition,
    lightColour,
    surfaceColour,
    secondMirrorMode,
    secondSceneNumber,
    backgroundMode,
    backgroundColour,
    texturePrefs,
    backgroundScene,
    count
};

inline constexpr int kSettingCount = static_cast<int>(Setting::count);
inline constexpr int16_t kAbsent = -1;
inline constexpr int kMaxSettingsBlock = 164;

struct SettingDefault {
    int16_t offset; // byte offset in the block
    uint32_t value; // 32-bit little-endian word written there
};

struct SettingsLayout {
    uint32_t blockSize;             // 164, 160 or 40
    int16_t offsets[kSettingCount]; // by Setting, kAbsent when missing
    std::span<const SettingDefault> defaults;
};

// Failure codes of the initialise command, in the order of allocation.
struct BufferCodes {
    int frameBuffer;
    int backgroundBuffer; // 0: the operator has no background buffer
    int edgeMask;
    int sampleTile;
    int depthBuffer;
    int screenPoints;
    int worldPoints;
    int textureSlots;
    int sceneLoad;
    int secondSceneLoad;  // 0: one scene only
    int installationPath; // HOSTHOME unset, empty or too long for the paths
};

// Failure codes of the render command.
struct FieldCodes {
    int fieldA;
    int fieldB;
    int pictureA;
    int pictureB;
    int fieldTooLarge; // a field the working buffers cannot hold (empty or
                       // larger than 3840 x 2160)
};

enum class ReverseRule {
    never,      // reverse has no effect
    nonZero,    // reversed when reverse is not 0
    exactlyOne, // reversed only when reverse is exactly 1
};

enum class BackgroundRule {
    colourTextureOrScene, // 0 colour, 2 storyboard scene, anything else texture
    colourOrTexture,      // 0 colour, anything else texture; no storyboard
    outgoingPicture,      // the outgoing picture is the background
};

enum class PassRule {
    oneScene,             // one pass, slots 1 and 2 from the two pictures
    twoScenes,            // scene 0 forward with A, scene 1 backward with B
    incomingOverOutgoing, // one pass, the incoming picture on slots 1 and 2
};

struct PipelineVariant {
    PassRule passes;
    BackgroundRule background;
    ReverseRule reverse;
    bool backwardByDefault; // scene time runs backward unless reversed
    bool drawBackFaces;
    bool lightBothSides;
    bool fixedSlots;        // slot 1 always A, slot 2 always B
    bool nearestInPreview;  // bilinear sampling only outside previews
    bool planarCoordinates; // texture coordinates generated after loading
    bool preparesTextures;  // has texture pictures at all
};

struct OperatorVariant {
    int number;              // 1..5
    const char* name;        // "VYN4"
    const char* sourceName;  // "src\\VYN4", the log's source name
    uint32_t operatorId;     // 2920..2924 in the upper 16 bits
    const char* versionText; // revision-control identification line
    const char* summary;     // what it does, in one line, for people
    SettingsLayout settings;
    int sceneCount;
    const char* sceneText;                      // "/programs/vyn/scenes/vyn4_01.sce"
    const char* dataDirectory;                  // "/programs/vyn/vyn4"
    const char* archiveDirectory;               // "/programs/vyn/vyn4/"
    uint32_t archiveActionValue;                // value of the archive ActionEntry
    std::span<const uint32_t> smoothingChoices; // string numbers, 0-terminated
    int highestSmoothingChoice;                 // 2 or 3
    BufferCodes bufferCodes;
    FieldCodes fieldCodes;
    PipelineVariant pipeline;
    const PanelVariant* panels; // the two settings panels (ops/variants.cpp, ops/panel_rows.h)
};

// The operator this library is built as; defined in ops/vynN/.
const OperatorVariant& thisOperator();

// Every operator's description, for the tools that know the whole family.
const OperatorVariant& vyn1Variant();
const OperatorVariant& vyn2Variant();
const OperatorVariant& vyn3Variant();
const OperatorVariant& vyn4Variant();
const OperatorVariant& vyn5Variant();

// The five in order, VYN1 first.
std::span<const OperatorVariant> allVariants();

// The lower-case names of the operators for which `has` holds: two joined by
// " and " ("vyn1 and vyn5"), more by ", " ("vyn2, vyn3, vyn4").
std::string operatorNames(bool (*has)(const OperatorVariant&));

} // namespace vyn
