// The encoders write the byte layouts of the formats; the readers are tested
// with what they write, so the layouts are pinned here byte by byte.
#include <gtest/gtest.h>

#include "engine/scene/file_writers.h"
#include "tests/support/byte_edit.h"

namespace vyn {
namespace {

using testing::bigEndian32At;

// Each chunk has 12 header bytes before its body: a tag, the body length and a record length. One
// point and one face give fixed offsets: PNTS at 12, its body at 24, POLS at 36, its body at 48.
TEST(ObjectWriter, HeaderAndChunksAreBigEndianInOrder) {
    const ModelPoint points[] = {{1.0f, -2.0f, 0.5f}};
    const Face faces[] = {writers::makeFace(0, 0, 0, 7)};
    const std::vector<uint8_t> bytes = writers::ObjectWriter().points(points).faces(faces, 24).bytes();
    // The last 48 bytes are two 24-byte records, the face and the terminator that the writer
    // appends, so the file is 96 bytes and its form length 88.
    ASSERT_EQ(bytes.size(), 12u + 12 + 12 + 12 + 48);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "FORM");
    EXPECT_EQ(bigEndian32At(bytes, 4), static_cast<int32_t>(bytes.size() - 8));
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "HOBJ");
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "PNTS");
    EXPECT_EQ(bigEndian32At(bytes, 16), 12);
    EXPECT_EQ(bigEndian32At(bytes, 24), 0x3F800000);                       // 1.0f
    EXPECT_EQ(bigEndian32At(bytes, 28), static_cast<int32_t>(0xC0000000)); // -2.0f
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "POLS");
    EXPECT_EQ(bigEndian32At(bytes, 40), 48);
    EXPECT_EQ(bigEndian32At(bytes, 44), 24);
    EXPECT_EQ(bigEndian32At(bytes, 48 + 20), 7);  // surface of the face
    EXPECT_EQ(bigEndian32At(bytes, 48 + 24), -1); // terminator record
}

// Swapping the record as 32-bit words throughout would fail here: on a little-endian host 0x1234
// would land in bytes 102 and 103, and the single byte 0xAB would move from 106 to 105.
TEST(ObjectWriter, FaceFieldsAreSwappedByTheirWidths) {
    Face face{};
    face.reserved100[0] = 0x1234;
    face.reserved106[0] = 0xAB;
    face.u0 = 0.5f;
    const std::vector<uint8_t> record = writers::encodeFace(face);
    ASSERT_EQ(record.size(), 480u);
    EXPECT_EQ(record[100], 0x12);
    EXPECT_EQ(record[101], 0x34);
    EXPECT_EQ(record[106], 0xAB);
    EXPECT_EQ(bigEndian32At(record, 132), 0x3F000000);
    // A shorter record length cuts the record after that many bytes; 12 keeps just the three
    // corners.
    EXPECT_EQ(writers::encodeFace(face, 12).size(), 12u);
}

TEST(SceneWriter, RecordsAreNameAndEightTracks) {
    writers::SceneRecordData record = writers::restingRecord("objects/cube.hlw");
    record.tracks[kPositionZ].keyCount = 99; // written as it stands
    const writers::SceneRecordData records[] = {record, writers::restingRecord("NULL")};
    const std::vector<uint8_t> bytes = writers::encodeScene(records);
    // The size leaves no room for a file header or padding, so record n starts at n *
    // kSceneRecordSize.
    ASSERT_EQ(bytes.size(), 2u * kSceneRecordSize);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "objects/cube.hlw");
    int32_t count = 0;
    // Track 2 starts at 1024 + 2 * 1084 = 3192 with its key count. Plain memcpy reads it in host
    // byte order, unlike the big-endian object files.
    std::memcpy(&count, bytes.data() + 1024 + 2 * 1084, 4);
    EXPECT_EQ(count, 99);
    float scale = 0.0f;
    std::memcpy(&scale, bytes.data() + 1028 + 7 * 1084, 4); // value of the first key of objectScaleY
    EXPECT_EQ(scale, 1.0f);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + kSceneRecordSize), "NULL");
}

} // namespace
} // namespace vyn
