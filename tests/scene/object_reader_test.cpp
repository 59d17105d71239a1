// Object reader: the chunk walk, the byte-order conversion and every way a
// hostile file is turned away. Files are built in memory with the writers and
// damaged one field at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/scene/file_writers.h"
#include "engine/scene/scene_files.h"
#include "tests/support/byte_edit.h"
#include "tests/support/temp_dir.h"

namespace vyn {
namespace {

using testing::setBigEndian32;
using writers::makeFace;
using writers::ObjectWriter;

const ModelPoint kTriangle[] = {{-1.0f, -1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.5f}};

// The smallest useful object: header (form length 112), three points, one
// face of 24-byte records and its terminator record.
//   0 FORM, 4 form length, 8 HOBJ
//  12 PNTS, 16 L = 36, 20 W, 24 body
//  60 POLS, 64 L = 48, 68 W = 24, 72 body (face at 72, terminator at 96)
std::vector<uint8_t> triangleObject() {
    const Face faces[] = {makeFace(0, 1, 2, 1, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.125f})};
    return ObjectWriter().points(kTriangle).faces(faces, 24).bytes();
}

constexpr std::size_t kFormLengthAt = 4;
constexpr std::size_t kFacesRecordLengthAt = 68;

class ObjectReaderTest : public ::testing::Test {
protected:
    void TearDown() override { clearModel(model); }

    // Fills the model with a list of its own, to see whether a failure
    // touches it.
    void giveModelOldLists() {
        clearModel(model);
        model.points = new ModelPoint[2]{{5.0f, 5.0f, 5.0f}, {-1.0f, -1.0f, -1.0f}};
        model.faces = new Face[1]();
        model.faces[0].vertex0 = -1;
        model.pointCount = 1;
        oldPoints = model.points;
    }

    int parse(const std::vector<uint8_t>& bytes) { return parseObject(bytes, model); }
    // The rule that turned the file away (ok when it was read).
    ObjectStatus reason(const std::vector<uint8_t>& bytes) { return parseObjectFile(bytes, model); }

    Model model;
    ModelPoint* oldPoints = nullptr;
};

TEST_F(ObjectReaderTest, ReadsTheSmallestObject) {
    const std::vector<uint8_t> bytes = triangleObject();
    ASSERT_EQ(testing::bigEndian32At(bytes, kFormLengthAt), 112);
    ASSERT_EQ(parse(bytes), 1);
    ASSERT_EQ(model.pointCount, 3);
    ASSERT_EQ(model.faceCount, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(model.points[i].x, kTriangle[i].x);
        EXPECT_EQ(model.points[i].y, kTriangle[i].y);
        EXPECT_EQ(model.points[i].z, kTriangle[i].z);
    }
    EXPECT_TRUE(isTerminator(model.points[3]));
    const Face& f = model.faces[0];
    EXPECT_EQ(f.vertex0, 0);
    EXPECT_EQ(f.vertex1, 1);
    EXPECT_EQ(f.vertex2, 2);
    EXPECT_EQ(f.surface, 1);
    // A 24-byte record ends before the texture coordinates.
    EXPECT_EQ(f.u0, 0.0f);
    EXPECT_EQ(model.faces[1].vertex0, -1);
}

TEST_F(ObjectReaderTest, FullRecordsKeepEveryFieldOfTheFace) {
    Face face = makeFace(2, 0, 1, 2, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.125f});
    for (int i = 0; i < 44; ++i) face.reserved156[i] = 0x01020304u * static_cast<uint32_t>(i + 1);
    face.reserved100[1] = 0xBEEF;
    face.reserved124[2] = 0x0102;
    for (int i = 0; i < 18; ++i) face.reserved106[i] = static_cast<uint8_t>(i * 13);
    face.reserved332[147] = 0x5A;
    face.reserved92 = 0xCAFEF00Du;
    const Face faces[] = {face};
    ASSERT_EQ(parse(ObjectWriter().points(kTriangle).faces(faces).bytes()), 1);
    ASSERT_EQ(model.faceCount, 1);
    EXPECT_EQ(std::memcmp(&model.faces[0], &face, sizeof face), 0);
    EXPECT_EQ(model.faces[0].v2, 0.125f);
}

TEST_F(ObjectReaderTest, TwelveByteRecordsFillOnlyTheCorners) {
    const Face faces[] = {makeFace(0, 1, 2, 2, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f})};
    ASSERT_EQ(parse(ObjectWriter().main(std::vector<uint8_t>(64)).points(kTriangle).faces(faces, 12).bytes()), 1);
    ASSERT_EQ(model.faceCount, 1);
    EXPECT_EQ(model.faces[0].vertex2, 2);
    EXPECT_EQ(model.faces[0].surface, 0);
    EXPECT_EQ(model.faces[0].u0, 0.0f);
    EXPECT_EQ(model.faces[0].v2, 0.0f);
}

TEST_F(ObjectReaderTest, PointBodyRemainderIsIgnored) {
    std::vector<uint8_t> body = writers::encodePoints(kTriangle);
    body.resize(25); // two points and one byte
    const Face faces[] = {makeFace(0, 1, 0)};
    ASSERT_EQ(parse(ObjectWriter().main(std::vector<uint8_t>(64)).chunk("PNTS", body).faces(faces).bytes()), 1);
    EXPECT_EQ(model.pointCount, 2);
    EXPECT_TRUE(isTerminator(model.points[2]));
}

TEST_F(ObjectReaderTest, UnknownChunksAreSkipped) {
    const Face faces[] = {makeFace(0, 1, 2)};
    const std::vector<uint8_t> odd(37, 0xEE);
    const std::vector<uint8_t> bytes = ObjectWriter()
                                           .chunk("ANIM", odd)
                                           .points(kTriangle)
                                           .chunk("XYZW", odd, {}, 480)
                                           .chunk("PNT ", odd)
                                           .faces(faces)
                                           .bytes();
    ASSERT_EQ(parse(bytes), 1);
    EXPECT_EQ(model.pointCount, 3);
    EXPECT_EQ(model.faceCount, 1);
}

TEST_F(ObjectReaderTest, MainConsumesItsRecordLengthAndCountsItsLength) {
    // L = 0 and W = 8: eight bytes of header follow. Were L consumed, the
    // header would be read as the next chunk.
    const std::vector<uint8_t> header{'P', 'O', 'L', 'S', 0, 0, 0, 0x30};
    const Face faces[] = {makeFace(0, 1, 2)};
    ASSERT_EQ(parse(ObjectWriter().chunk("MAIN", header, 0, 8).points(kTriangle).faces(faces).bytes()), 1);

    // An L beyond the form length ends the walk before the points.
    EXPECT_EQ(parse(ObjectWriter().chunk("MAIN", header, 100000, 8).points(kTriangle).faces(faces).bytes()), 0);
    EXPECT_TRUE(model.empty());
}

TEST_F(ObjectReaderTest, LaterPointChunkReplacesTheEarlierOne) {
    const ModelPoint more[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {3.0f, 3.0f, 3.0f}};
    const Face faces[] = {makeFace(0, 1, 3)};
    ASSERT_EQ(parse(ObjectWriter().points(kTriangle).faces(faces).points(more).bytes()), 1);
    EXPECT_EQ(model.pointCount, 4);
    EXPECT_EQ(model.points[3].x, 3.0f);
}

TEST_F(ObjectReaderTest, FaceRecordsAfterTheTerminatorAreIgnored) {
    Face end{};
    end.vertex0 = -1;
    const Face faces[] = {makeFace(0, 1, 2), end, makeFace(7, 8, 9)};
    ASSERT_EQ(parse(ObjectWriter().points(kTriangle).faces(faces, 480, false).bytes()), 1);
    EXPECT_EQ(model.faceCount, 1);
    EXPECT_EQ(model.faces[1].vertex0, -1);
}

TEST_F(ObjectReaderTest, FaceListWithoutTerminatorRecordGetsOne) {
    const Face faces[] = {makeFace(0, 1, 2), makeFace(2, 1, 0)};
    ASSERT_EQ(parse(ObjectWriter().points(kTriangle).faces(faces, 480, false).bytes()), 1);
    EXPECT_EQ(model.faceCount, 2);
    EXPECT_EQ(model.faces[2].vertex0, -1);
}

// The body of a "POLS" chunk of `faces` (24-byte records) and a terminator.
std::vector<uint8_t> faceBody(std::initializer_list<Face> faces, int recordLength = 24) {
    std::vector<uint8_t> body;
    Face end{};
    end.vertex0 = -1;
    for (const Face& f : faces) {
        const std::vector<uint8_t> r = writers::encodeFace(f, recordLength);
        body.insert(body.end(), r.begin(), r.end());
    }
    const std::vector<uint8_t> r = writers::encodeFace(end, recordLength);
    body.insert(body.end(), r.begin(), r.end());
    return body;
}

const std::vector<uint8_t> kMainHeader(64);

TEST_F(ObjectReaderTest, LastFaceRecordTakesAWholeRecordLength) {
    // L = 40 with W = 24: two records are read (48 bytes), so the points
    // chunk begins 8 bytes after the declared body. Were only L consumed,
    // no point chunk would be found.
    const std::vector<uint8_t> body = faceBody({makeFace(0, 1, 2)});
    ASSERT_EQ(parse(ObjectWriter().main(kMainHeader).chunk("POLS", body, 40, 24).points(kTriangle).bytes()), 1);
    EXPECT_EQ(model.faceCount, 1);
    EXPECT_EQ(model.pointCount, 3);
}

TEST_F(ObjectReaderTest, WalkEndsAtEndOfFileWhileFormLengthRemains) {
    std::vector<uint8_t> bytes = triangleObject();
    setBigEndian32(bytes, kFormLengthAt, 5000);
    EXPECT_EQ(parse(bytes), 1);
    EXPECT_EQ(model.faceCount, 1);
}

TEST_F(ObjectReaderTest, ShortChunkHeaderEndsTheWalk) {
    // Trailing bytes too few for a tag, L and W are not a chunk.
    for (std::size_t extra : {1u, 4u, 8u, 11u}) {
        std::vector<uint8_t> bytes = triangleObject();
        bytes.insert(bytes.end(), extra, 0x50);
        setBigEndian32(bytes, kFormLengthAt, static_cast<int32_t>(bytes.size() - 8));
        EXPECT_EQ(parse(bytes), 1) << extra << " trailing bytes";
    }
}

TEST_F(ObjectReaderTest, WalkStopsWhenFormLengthIsUsedUp) {
    // Form length 101 covers the points chunk only: the faces are never read.
    std::vector<uint8_t> bytes =
        ObjectWriter().main(kMainHeader).points(kTriangle).faces(std::vector{makeFace(0, 1, 2)}).bytes();
    setBigEndian32(bytes, kFormLengthAt, 4 + 12 + 64 + 12 + 9);
    EXPECT_EQ(parse(bytes), 0);
    EXPECT_TRUE(model.empty());
}

TEST_F(ObjectReaderTest, ChunksAreReadWhileTheRemainingFormLengthIsPositive) {
    // The remaining count starts at the form length and loses each chunk's
    // 12 header bytes and L; the form type word is never taken off it. A
    // points chunk after the faces replaces the three points by four when it
    // is read: with the true form length 4 bytes remain and it is read; with
    // 4 less the count reaches exactly 0 and the walk ends before it.
    const std::vector faces{makeFace(0, 1, 2)};
    const ModelPoint four[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const auto through = ObjectWriter().main(kMainHeader).points(kTriangle).faces(faces).bytes().size() - 8;
    const struct {
        std::size_t formLength;
        int32_t points;
    } cases[] = {{through, 4}, {through - 4, 3}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = ObjectWriter()
                                               .main(kMainHeader)
                                               .points(kTriangle)
                                               .faces(faces)
                                               .points(four)
                                               .formLength(static_cast<int32_t>(c.formLength))
                                               .bytes();
        ASSERT_EQ(parse(bytes), 1) << c.formLength;
        EXPECT_EQ(model.pointCount, c.points) << c.formLength;
    }
}

TEST_F(ObjectReaderTest, ChunkLengthBeyondTheFileReadsToEndOfFile) {
    // The points chunk comes last and claims more than the file holds (or a
    // negative length): its body is what the file still has.
    for (int32_t length : {0x7FFFFFFF, 37, -12, -1}) {
        std::vector<uint8_t> bytes =
            ObjectWriter().main(kMainHeader).faces(std::vector{makeFace(0, 1, 2)}).points(kTriangle).bytes();
        setBigEndian32(bytes, bytes.size() - 36 - 8, length);
        ASSERT_EQ(parse(bytes), 1) << length;
        EXPECT_EQ(model.pointCount, 3) << length;
    }
}

TEST_F(ObjectReaderTest, TerminatorValuedPointEndsThePointList) {
    const ModelPoint points[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {-1.0f, -1.0f, -1.0f}, {0.0f, 1.0f, 0.0f}};
    ASSERT_EQ(parse(ObjectWriter().points(points).faces(std::vector{makeFace(0, 1, 1)}).bytes()), 1);
    EXPECT_EQ(model.pointCount, 2);
    EXPECT_TRUE(isTerminator(model.points[2]));
}

// ---- Files turned away with the model untouched ---------------------------

struct HeaderDamage {
    const char* what;
    std::size_t offset;
    int32_t value;
    ObjectStatus reason;
};

void PrintTo(const HeaderDamage& d, std::ostream* os) { *os << d.what; }

class ObjectHeaderDamageTest : public ObjectReaderTest, public ::testing::WithParamInterface<HeaderDamage> {};

TEST_P(ObjectHeaderDamageTest, LeavesTheModelUnchanged) {
    std::vector<uint8_t> bytes = triangleObject();
    setBigEndian32(bytes, GetParam().offset, GetParam().value);
    giveModelOldLists();
    EXPECT_EQ(parse(bytes), 0);
    EXPECT_EQ(reason(bytes), GetParam().reason);
    EXPECT_EQ(model.points, oldPoints);
    EXPECT_EQ(model.pointCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Header, ObjectHeaderDamageTest,
                         ::testing::Values(HeaderDamage{"FORM", 0, 0x464F524E, ObjectStatus::notFormHobj},
                                           HeaderDamage{"HOBJ", 8, 0x484F424B, ObjectStatus::notFormHobj},
                                           HeaderDamage{"length100", 4, 100, ObjectStatus::formTooShort},
                                           HeaderDamage{"length0", 4, 0, ObjectStatus::formTooShort},
                                           HeaderDamage{"negative", 4, -5000, ObjectStatus::formTooShort}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(ObjectReaderTest, FileShorterThanItsHeaderLeavesTheModelUnchanged) {
    std::vector<uint8_t> bytes = triangleObject();
    testing::shrinkTo(bytes, 11);
    giveModelOldLists();
    EXPECT_EQ(parse(bytes), 0);
    EXPECT_EQ(reason(bytes), ObjectStatus::shortHeader);
    EXPECT_EQ(model.points, oldPoints);
}

// ---- Files turned away with the model cleared -----------------------------

TEST_F(ObjectReaderTest, ObjectWithoutPointsOrFacesIsCleared) {
    const std::vector<uint8_t> noFaces = ObjectWriter().main(kMainHeader).points(kTriangle).bytes();
    const std::vector<uint8_t> noPoints =
        ObjectWriter().main(kMainHeader).faces(std::vector{makeFace(0, 0, 0)}).bytes();
    const struct {
        std::vector<uint8_t> bytes;
        ObjectStatus reason;
    } cases[] = {{noFaces, ObjectStatus::noFaces}, {noPoints, ObjectStatus::noPoints}};
    for (const auto& c : cases) {
        giveModelOldLists();
        EXPECT_EQ(parse(c.bytes), 0);
        EXPECT_TRUE(model.empty());
        EXPECT_EQ(model.pointCount, 0);
        EXPECT_EQ(reason(c.bytes), c.reason);
    }
}

TEST_F(ObjectReaderTest, FaceRecordLengthOutsideOneTo480IsRejected) {
    for (int32_t w : {0, -1, -24, 481, 0x7FFFFFFF}) {
        std::vector<uint8_t> bytes = triangleObject();
        setBigEndian32(bytes, kFacesRecordLengthAt, w);
        giveModelOldLists();
        EXPECT_EQ(parse(bytes), 0) << w;
        EXPECT_TRUE(model.empty()) << w;
        EXPECT_EQ(reason(bytes), ObjectStatus::badFaceRecordLength) << w;
    }
    for (int32_t w : {1, 480}) {
        // One-byte records: the byte is the top byte of vertex0, so a zero
        // byte is the face (0, 0, 0).
        const std::vector<uint8_t> body = w == 1 ? std::vector<uint8_t>{0x00} : faceBody({makeFace(0, 1, 2)}, w);
        const auto bytes = ObjectWriter().main(kMainHeader).points(kTriangle).chunk("POLS", body, {}, w).bytes();
        EXPECT_EQ(parse(bytes), 1) << w;
        EXPECT_EQ(model.faceCount, 1) << w;
    }
}

TEST_F(ObjectReaderTest, MoreFaceRecordsThanTheLimitAreRejected) {
    // The first record is a face, the rest are junk after its terminator:
    // within the limit they are read and ignored, one more and the chunk is
    // refused.
    std::vector<uint8_t> body = faceBody({makeFace(0, 1, 2)}, 24);
    body.resize(static_cast<std::size_t>(kMaxFaceRecords) * 24, 0xFF);
    EXPECT_EQ(parse(ObjectWriter().points(kTriangle).chunk("POLS", body, {}, 24).bytes()), 1);
    body.resize(body.size() + 24, 0xFF);
    const auto tooMany = ObjectWriter().points(kTriangle).chunk("POLS", body, {}, 24).bytes();
    EXPECT_EQ(parse(tooMany), 0);
    EXPECT_TRUE(model.empty());
    EXPECT_EQ(reason(tooMany), ObjectStatus::tooManyFaces);
}

TEST_F(ObjectReaderTest, MorePointsThanWorldPointsHoldIsRejected) {
    for (int count : {kMaxModelPoints, kMaxModelPoints + 1}) {
        std::vector<ModelPoint> points(static_cast<std::size_t>(count), ModelPoint{0.5f, 0.5f, 0.5f});
        const auto bytes = ObjectWriter().points(points).faces(std::vector{makeFace(0, 1, count - 1)}).bytes();
        EXPECT_EQ(parse(bytes), count == kMaxModelPoints ? 1 : 0) << count;
        EXPECT_EQ(model.pointCount, count == kMaxModelPoints ? count : 0);
        EXPECT_EQ(reason(bytes), count == kMaxModelPoints ? ObjectStatus::ok : ObjectStatus::tooManyPoints) << count;
    }
}

TEST_F(ObjectReaderTest, CornersOutsideThePointListAreRejected) {
    const ModelPoint cut[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {-1.0f, -1.0f, -1.0f}, {0.0f, 1.0f, 0.0f}};
    struct Case {
        const char* what;
        Face face;
        bool cutPoints;
    } cases[] = {
        {"vertex0 past the end", makeFace(3, 1, 2), false},     {"vertex1 past the end", makeFace(0, 3, 2), false},
        {"vertex2 huge", makeFace(0, 1, 0x7FFFFFFF), false},    {"vertex1 -1", makeFace(0, -1, 2), false},
        {"vertex2 negative", makeFace(0, 1, -2), false},        {"vertex0 negative", makeFace(-7, 1, 2), false},
        {"beyond a terminator point", makeFace(0, 1, 3), true}, {"at a terminator point", makeFace(0, 1, 2), true},
    };
    for (const Case& c : cases) {
        const Face faces[] = {makeFace(0, 1, 1), c.face};
        ObjectWriter writer;
        if (c.cutPoints) writer.points(cut);
        else writer.points(kTriangle);
        giveModelOldLists();
        const auto bytes = writer.faces(faces).bytes();
        EXPECT_EQ(parse(bytes), 0) << c.what;
        EXPECT_TRUE(model.empty()) << c.what;
        EXPECT_EQ(reason(bytes), ObjectStatus::cornerOutOfRange) << c.what;
    }
}

// ---- Opening files --------------------------------------------------------

class ObjectFileTest : public ObjectReaderTest {
protected:
    int read(std::string path, std::size_t nameStart) {
        buffer = path;
        return readObject(buffer.data(), nameStart, model);
    }
    ObjectStatus readReason(std::string path, std::size_t nameStart) {
        buffer = path;
        return readObjectFile(buffer.data(), nameStart, model);
    }
    testing::TempDir dir;
    std::string buffer;
};

TEST_F(ObjectFileTest, UpperCaseNameOpensItsLowerCaseFile) {
    const std::string objects = dir.makeDirectory("Install/Programs/Objects");
    dir.write("Install/Programs/Objects/cube.hlw", triangleObject());
    ASSERT_EQ(read(objects + "/CuBe.HLW", objects.size() + 1), 1);
    EXPECT_EQ(model.faceCount, 1);
    // Only the object's own name was lower-cased.
    EXPECT_EQ(buffer, objects + "/cube.hlw");
}

TEST_F(ObjectFileTest, PathOfTheLastSlashOverload) {
    dir.write("Objects/cube.hlw", triangleObject());
    buffer = dir.file("Objects/CUBE.hlw");
    EXPECT_EQ(readObject(buffer.data(), model), 1);
}

TEST_F(ObjectFileTest, FallbackCutsEightCharactersOfTheNameAndAppendsHlw) {
    const std::string objects = dir.makeDirectory("objects");
    dir.write("objects/cube.hlw", triangleObject());
    EXPECT_EQ(read(objects + "/cube.anything", objects.size() + 1), 0); // cube.an + .hlw
    EXPECT_EQ(read(objects + "/CUBE12345678", objects.size() + 1), 1);
}

TEST_F(ObjectFileTest, FallbackNeverCutsIntoTheDirectory) {
    // Cutting eight characters of "objects/ab" would open "obje.hlw" beside
    // the objects directory.
    const std::string objects = dir.makeDirectory("objects");
    dir.write("obje.hlw", triangleObject());
    EXPECT_EQ(read(objects + "/ab", objects.size() + 1), 0);
    // The name is cut away entirely: "objects/.hlw" is the fallback.
    dir.write("objects/.hlw", triangleObject());
    EXPECT_EQ(read(objects + "/ab", objects.size() + 1), 1);
}

TEST_F(ObjectFileTest, EmptyDotAndDotDotNamesOpenNothing) {
    const std::string objects = dir.makeDirectory("objects");
    dir.write("objects/.hlw", triangleObject()); // what the fallback of each would open
    dir.write("objects.hlw", triangleObject());
    for (const char* name : {"", ".", ".."}) {
        giveModelOldLists();
        EXPECT_EQ(read(objects + "/" + name, objects.size() + 1), 0) << name;
        EXPECT_EQ(model.points, oldPoints) << name;
        EXPECT_EQ(readReason(objects + "/" + name, objects.size() + 1), ObjectStatus::unsafeName) << name;
    }
}

TEST_F(ObjectFileTest, DirectoryReadsAsAFailedObject) {
    const std::string objects = dir.makeDirectory("objects");
    dir.makeDirectory("objects/cube.hlw");
    giveModelOldLists();
    EXPECT_EQ(read(objects + "/cube.hlw", objects.size() + 1), 0);
    EXPECT_EQ(model.points, oldPoints);
    EXPECT_EQ(readReason(objects + "/cube.hlw", objects.size() + 1), ObjectStatus::notRegularFile);
}

TEST_F(ObjectFileTest, EmptyPathAndMissingFileLeaveTheModelUnchanged) {
    giveModelOldLists();
    EXPECT_EQ(read("", 0), 0);
    EXPECT_EQ(read(dir.file("nothing/here.hlw"), dir.file("nothing/").size()), 0);
    EXPECT_EQ(model.points, oldPoints);
    EXPECT_EQ(readReason("", 0), ObjectStatus::noPath);
    EXPECT_EQ(readReason(dir.file("nothing/here.hlw"), dir.file("nothing/").size()), ObjectStatus::cannotOpen);
}

TEST_F(ObjectFileTest, FileLargerThanTheLimitIsNotRead) {
    // A sparse file one byte over the limit: refused before it is parsed,
    // the model untouched.
    const std::string objects = dir.makeDirectory("objects");
    const std::string big = dir.write("objects/big.hlw", triangleObject());
    std::filesystem::resize_file(big, static_cast<std::uintmax_t>(kMaxObjectFileSize) + 1);
    giveModelOldLists();
    EXPECT_EQ(readReason(objects + "/big.hlw", objects.size() + 1), ObjectStatus::fileTooLarge);
    EXPECT_EQ(model.points, oldPoints);
    std::filesystem::resize_file(big, static_cast<std::uintmax_t>(kMaxObjectFileSize));
    EXPECT_EQ(readReason(objects + "/big.hlw", objects.size() + 1), ObjectStatus::ok);
}

TEST(ObjectStatusText, EveryReasonHasItsOwnPhrase) {
    std::set<std::string> phrases;
    for (int s = static_cast<int>(ObjectStatus::ok); s <= static_cast<int>(ObjectStatus::cornerOutOfRange); ++s)
        EXPECT_TRUE(phrases.insert(describe(static_cast<ObjectStatus>(s))).second) << s;
    EXPECT_STREQ(describe(ObjectStatus::noPoints), "no \"PNTS\" chunk");
}

} // namespace
} // namespace vyn
