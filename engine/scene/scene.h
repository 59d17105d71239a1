// scene.h - scenes, their entries and tracks, and the models read from object
// files.
//
// A scene is a table of up to 100 entries (ended by the first entry whose name
// is empty) and a table of 40 models, model i belonging to entry i. An entry
// named "NULL" (exact case) is a placeholder without an object. Geometry stays
// as the object files give it, in single precision; placement transforms it
// afresh into the double-precision worldPoints for every drawing.
//
// Point lists end with an element whose three coordinates are exactly -1; face
// lists with a face whose vertex0 is -1. Models also record their counts, and
// every walk of a model goes by the count (the terminator is written all the
// same).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vyn {

struct Point3 {
    double x, y, z;
};

struct ModelPoint {
    float x, y, z;
};

inline constexpr Point3 kPointTerminator{-1.0, -1.0, -1.0};

inline bool isTerminator(const Point3& p) { return p.x == -1.0 && p.y == -1.0 && p.z == -1.0; }
inline bool isTerminator(const ModelPoint& p) { return p.x == -1.0f && p.y == -1.0f && p.z == -1.0f; }

// One triangle, 480 bytes: the object file's face record in machine byte order.
// The reserved words matter only for the byte-order conversion of the reader,
// which reverses every field by its width (kFaceFieldRuns in face_layout.h).
struct Face {
    int32_t vertex0;              // 0: -1 ends a face list
    int32_t vertex1;              // 4
    int32_t vertex2;              // 8
    uint32_t reserved12[2];       // 12
    int32_t surface;              // 20: texture slot; 1 and 2 carry the clip pictures
    uint32_t reserved24[2];       // 24
    uint8_t reserved32[4];        // 32
    uint32_t reserved36[4];       // 36
    uint8_t reserved52[12];       // 52
    uint32_t reserved64[6];       // 64
    uint8_t reserved88[4];        // 88
    uint32_t reserved92;          // 92
    uint8_t reserved96[4];        // 96
    uint16_t reserved100[3];      // 100
    uint8_t reserved106[18];      // 106
    uint16_t reserved124[3];      // 124
    uint8_t reserved130[2];       // 130
    float u0, v0, u1, v1, u2, v2; // 132: texture coordinates, 0..1, v = 0 at the top
    uint32_t reserved156[44];     // 156
    uint8_t reserved332[148];     // 332
};

static_assert(sizeof(Face) == 480, "Face is 480 bytes");
static_assert(offsetof(Face, vertex2) == 8);
static_assert(offsetof(Face, reserved12) == 12);
static_assert(offsetof(Face, surface) == 20);
static_assert(offsetof(Face, reserved24) == 24);
static_assert(offsetof(Face, reserved32) == 32);
static_assert(offsetof(Face, reserved36) == 36);
static_assert(offsetof(Face, reserved52) == 52);
static_assert(offsetof(Face, reserved64) == 64);
static_assert(offsetof(Face, reserved88) == 88);
static_assert(offsetof(Face, reserved92) == 92);
static_assert(offsetof(Face, reserved96) == 96);
static_assert(offsetof(Face, reserved106) == 106);
static_assert(offsetof(Face, reserved130) == 130);
static_assert(offsetof(Face, reserved100) == 100);
static_assert(offsetof(Face, reserved124) == 124);
static_assert(offsetof(Face, u0) == 132);
static_assert(offsetof(Face, v2) == 152);
static_assert(offsetof(Face, reserved156) == 156);
static_assert(offsetof(Face, reserved332) == 332);

enum Interpolation : int32_t {
    kInterpolationTcb = 0,
    kInterpolationTangents1 = 1,
    kInterpolationTangents2 = 2,
    kInterpolationLinear = 3,
    kInterpolationConstant = 4,
    kInterpolationBezier = 5,
};

// 36 bytes, identical in the scene file and in memory. The four parameter
// words mean different things by kind.
struct Keyframe {
    float value;
    float time;
    int32_t interpolation;           // of the segment that ends at this key
    float tensionOrInHandleTime;     // kind 0: tension; kind 5: inHandleTime
    float continuityOrInHandleValue; // kind 0: continuity; kind 5: inHandleValue
    float biasOrOutHandleTime;       // kind 0: bias; kind 5: outHandleTime
    float inTangentOrOutHandleValue; // kinds 1, 2: inTangent; kind 5: outHandleValue
    float outTangent;                // kinds 1, 2
    uint8_t reserved[4];
};

static_assert(sizeof(Keyframe) == 36, "Keyframe is 36 bytes");
static_assert(offsetof(Keyframe, time) == 4);
static_assert(offsetof(Keyframe, interpolation) == 8);
static_assert(offsetof(Keyframe, tensionOrInHandleTime) == 12);
static_assert(offsetof(Keyframe, continuityOrInHandleValue) == 16);
static_assert(offsetof(Keyframe, biasOrOutHandleTime) == 20);
static_assert(offsetof(Keyframe, inTangentOrOutHandleValue) == 24);
static_assert(offsetof(Keyframe, outTangent) == 28);
static_assert(offsetof(Keyframe, reserved) == 32);

inline constexpr int kMaxKeys = 30;

struct Track {
    int32_t keyCount;
    Keyframe keys[kMaxKeys];
};

static_assert(sizeof(Track) == 1084, "Track is 1084 bytes, as in the scene file");

enum TrackIndex {
    kPositionX = 0,
    kPositionY = 1,
    kPositionZ = 2,
    kRotationY = 3,
    kRotationX = 4,
    kRotationZ = 5,
    kObjectScaleX = 6,
    kObjectScaleY = 7,
    kTrackCount = 8,
};

inline constexpr int kEntryNameSize = 256; // 255 characters and the terminator

struct SceneEntry {
    char name[kEntryNameSize];
    Track tracks[kTrackCount];
};

// An entry named "NULL" (exact case) is a placeholder: it has tracks but no
// object.
inline constexpr char kPlaceholderName[] = "NULL";
inline bool isPlaceholderName(const char* name) { return std::strcmp(name, kPlaceholderName) == 0; }
inline bool isPlaceholder(const SceneEntry& entry) { return isPlaceholderName(entry.name); }

struct Model {
    ModelPoint* points = nullptr; // pointCount points and the terminator
    Face* faces = nullptr;        // faceCount faces and the terminator
    int32_t pointCount = 0;
    int32_t faceCount = 0;

    bool empty() const { return points == nullptr || faces == nullptr; }
};

inline constexpr int kSceneSlots = 3;
inline constexpr int kEntryCapacity = 100;
inline constexpr int kModelSlots = 40;
inline constexpr int kPointArraySize = 2000;                // worldPoints, screenPoints
inline constexpr int kMaxModelPoints = kPointArraySize - 1; // room for the terminator
inline constexpr int kSceneRecordSize = 9696;
inline constexpr int kSceneFileBufferSize = kSceneRecordSize * kEntryCapacity; // 969600

struct Scene {
    SceneEntry* entries = nullptr; // kEntryCapacity entries, or null when empty
    Model* models = nullptr;       // kModelSlots models, or null
    float time = 0.0f;             // scene time at which tracks are evaluated
};

inline constexpr float kSceneEndTime = 16.666666f;

} // namespace vyn
