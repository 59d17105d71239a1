// The dumper reads hostile bytes: damaged files are reported, never read
// past. (Run under the address sanitizer, any stray read fails the test.)
#include "tools/file_encoding.h"
#include "tools/scene_dump.h"
#include "tools/scene_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace vyn::tools {
namespace {

// Feeds the dumpers intact, cut, altered and random files and checks that damage is counted and
// named in the text. The files start from the small scene made here, which objectBytes and
// sceneBytes encode afresh on each call, so a test may change its copy freely. Single faults are
// described by Damage values and applied to a copy in one parameterised test, while other tests
// cut files at many lengths or scatter random bytes. The offsets used depend on this scene: a quad
// of six points and four faces, with two rotationY keys in the first entry.
CompiledScene sample() {
    CompiledScene scene;
    std::string error;
    bool ok = compileScene(
        "object a\n quad cols 2\nend\nentry a\n rotationY 0 0\n rotationY T 1 ease\nend\nentry NULL\nend\n", "d.vsc",
        "d", scene, error);
    EXPECT_TRUE(ok) << error;
    return scene;
}

std::vector<uint8_t> objectBytes() { return encodeObjectFile(sample().objects[0]); }
std::vector<uint8_t> sceneBytes() { return encodeSceneFile(sample().entries); }

// Replaces a word in an object file; putLittle32 does the same for scene files, whose byte order
// is the opposite.
void putBig32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void putLittle32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(Dump, ObjectDumpListsPointsAndFacesWithSurfacesAndUv) {
    Dump dump = dumpObjectFile(objectBytes());
    EXPECT_EQ(dump.problems, 0) << dump.text;
    // Six points of three 4-byte floats make the length 72.
    EXPECT_NE(dump.text.find("chunk \"PNTS\" at 12: L 72 W 0\n  6 points\n  point 0: 1.44 1.152 0\n"),
              std::string::npos)
        << dump.text;
    // The points run row by row, 0 1 2 above 3 4 5, so vertex 4 is the middle of the bottom edge:
    // u 0.5, v 1.
    EXPECT_NE(dump.text.find("  face 0: vertices 0 1 4 surface 1 uv 0 0  0.5 0  0.5 1\n"), std::string::npos)
        << dump.text;
    EXPECT_NE(dump.text.find("  terminator (record 4)\n"), std::string::npos) << dump.text;
}

// The last line of an object dump is the object reader's own verdict.
TEST(Dump, ObjectDumpEndsWithTheReadersVerdict) {
    auto bytes = objectBytes();
    const std::string whole = dumpObjectFile(bytes).text;
    EXPECT_TRUE(whole.ends_with("\nthe reader takes it: 6 points, 4 faces\n")) << whole;
    const struct {
        size_t cut;
        const char* verdict;
    } cases[] = {{11, "! the reader rejects it: shorter than the 12-byte header\n"},
                 {12 + 12 + 72, "! the reader rejects it: no \"POLS\" chunk\n"}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.cut));
        const std::string text = dumpObjectFile(cut).text;
        EXPECT_TRUE(text.ends_with(c.verdict)) << text;
    }
}

TEST(Dump, EveryTruncationOfAnObjectIsReported) {
    auto whole = objectBytes();
    for (size_t n = 0; n < whole.size(); ++n) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
        // The first four bytes are the tag that marks an object file, so shorter cuts cannot be
        // recognised as one and are excused; they must still be read without harm.
        EXPECT_GT(dumpFile(cut).problems + (n < 4 ? 1 : 0), 0) << "cut at " << n;
    }
}

TEST(Dump, EveryTruncationOfASceneIsReportedUnlessItEndsOnARecord) {
    auto whole = sceneBytes();
    // The step keeps the number of dumps small while the cuts fall at changing places within
    // names, keys and tracks.
    for (size_t n = 1; n < whole.size(); n += 97) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
        Dump dump = dumpSceneFile(cut);
        if (n % 9696 == 0) EXPECT_EQ(dump.problems, 0) << n;
        else EXPECT_GT(dump.problems, 0) << n;
    }
    // Steps of 97 from 1 land on 9604 and 9701, so the cut on a record boundary needs a check of
    // its own. It leaves a valid file of one entry.
    std::vector<uint8_t> one(whole.begin(), whole.begin() + 9696);
    EXPECT_EQ(dumpSceneFile(one).problems, 0);
}

// The dump command refuses whole what is neither a scene nor an object file
// (a picture, a source text) instead of dumping it as nonsense; damaged
// scene files are still dumped with their problems.
TEST(Dump, FilesThatAreNotScenesAreToldApart) {
    const std::string text = "name \"Cube\"\nobject a\n quad\nend\n";
    const std::vector<uint8_t> scene = sceneBytes();
    std::vector<uint8_t> badCount = scene;
    // Track 3 is rotationY, and 31 is one more than the 30 keys a track has room for.
    putLittle32(badCount, 1024 + 1084 * 3, 31);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool scene;
        const char* why;
    } cases[] = {
        {"a scene", scene, true, ""},
        {"a scene without entries", {0}, true, ""},
        {"a scene cut after its first name", {scene.begin(), scene.begin() + 1030}, true, ""},
        {"a PNG",
         {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0},
         false,
         "is not a scene or object file (it starts with \"\\x89PNG\\x0D\\x0A\\x1A\\x0A\")"},
        {"a source text",
         {text.begin(), text.end()},
         false,
         "is not a scene or object file (it starts with \"name \\x22Cu\")"},
        {"text on one long line", std::vector<uint8_t>(2000, 'x'), false, "text without the end"},
        {"an empty file", {}, false, "is empty"},
        {"key count out of range", badCount, false, "first entry's rotationY has a key count of 31"},
    };
    // Refusals quote at most the first eight bytes, with control bytes, bytes above ASCII and the
    // quote mark itself written in hexadecimal, as the PNG and source text cases show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_EQ(looksLikeSceneFile(c.bytes, why), c.scene);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// One fault: `apply` changes the intact bytes in place, and `report` is a piece of text the dump
// must then contain.
struct Damage {
    const char* what;
    bool object; // damage the object file (else the scene file)
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* report;
};

// Found by GoogleTest through the namespace of Damage, so that a failure prints the description.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

class DumpReports : public testing::TestWithParam<Damage> {};

TEST_P(DumpReports, TheDamage) {
    const Damage& d = GetParam();
    // dumpFile is not told which kind it gets, so a fault must leave the file recognisable as its
    // own kind.
    auto bytes = d.object ? objectBytes() : sceneBytes();
    d.apply(bytes);
    Dump dump = dumpFile(bytes);
    // The count and the text are checked separately, since a problem could be printed without
    // being counted.
    EXPECT_GT(dump.problems, 0) << dump.text;
    EXPECT_NE(dump.text.find(d.report), std::string::npos) << dump.text;
}

// The points chunk follows the 12-byte FORM header directly, as this object has no MAIN chunk.
// POLS comes after the 12-byte chunk header and 72 bytes of points, at 96.
constexpr size_t kPnts = 12, kPols = 12 + 12 + 72;

// Values sit just past a limit where there is one: form length 100 where more is needed, record
// length 481 of at most 480, vertex 6 where 0 to 5 exist. Faces here have 480-byte records, so 4 *
// 480 reaches the record after the four faces.
INSTANTIATE_TEST_SUITE_P(
    Table, DumpReports,
    testing::Values(
        Damage{"wrong form type", true, [](auto& b) { std::memcpy(b.data() + 8, "ILBM", 4); }, "not \"HOBJ\""},
        Damage{"small form length", true, [](auto& b) { putBig32(b, 4, 100); }, "not greater than 100"},
        Damage{"huge form length", true, [](auto& b) { putBig32(b, 4, 0x7FFFFFFF); }, "runs past the end"},
        Damage{"negative chunk length", true, [](auto& b) { putBig32(b, kPnts + 4, 0xFFFFFFF0u); }, "negative chunk"},
        Damage{"points past the end", true, [](auto& b) { putBig32(b, kPnts + 4, 0x7FFFFFF0u); }, "past the end"},
        Damage{"record length 0", true, [](auto& b) { putBig32(b, kPols + 8, 0); }, "outside 1..480"},
        Damage{"record length 481", true, [](auto& b) { putBig32(b, kPols + 8, 481); }, "outside 1..480"},
        Damage{"vertex out of range", true, [](auto& b) { putBig32(b, kPols + 12 + 4, 6); }, "outside the 6 points"},
        Damage{"negative vertex", true, [](auto& b) { putBig32(b, kPols + 12 + 8, 0xFFFFFFFEu); }, "vertex -2"},
        Damage{"surface out of range", true, [](auto& b) { putBig32(b, kPols + 12 + 20, 77); }, "surface 77"},
        Damage{"terminator point", true,
               [](auto& b) {
                   // 0xBF800000 is -1.0, so the first point becomes (-1, -1, -1), the value that
                   // is taken as the end of the list.
                   for (int k = 0; k < 3; ++k) putBig32(b, kPnts + 12 + 4 * k, 0xBF800000u);
               },
               "is the terminator"},
        Damage{"no terminator record", true, [](auto& b) { putBig32(b, kPols + 12 + 4 * 480, 0); },
               "no terminator record"},
        Damage{"no points chunk", true, [](auto& b) { std::memcpy(b.data() + kPnts, "PNTX", 4); }, "no \"PNTS\""},
        Damage{"main with W beyond the file", true,
               [](auto& b) {
                   // The tag and the third header word must change together, as it is MAIN whose
                   // third word is treated as a length.
                   std::memcpy(b.data() + kPnts, "MAIN", 4);
                   putBig32(b, kPnts + 8, 0x7FFFFFFF);
               },
               "runs past the end"},
        Damage{"key count 31", false, [](auto& b) { putLittle32(b, 1024, 31); }, "key count 31 outside 0..30"},
        Damage{"key count negative", false, [](auto& b) { putLittle32(b, 1024 + 1084 * 3, 0x80000000u); },
               "key count -2147483648"},
        Damage{"name without terminator", false, [](auto& b) { std::memset(b.data(), 'n', 1024); },
               "no terminator within its 1024 bytes"},
        Damage{"name of 300 characters", false, [](auto& b) { std::memset(b.data(), 'n', 300); }, "at most 255"},
        Damage{"key time after the end", false,
               [](auto& b) { putLittle32(b, 1024 + 1084 * 3 + 4 + 36 + 4, 0x41880000u); }, "time outside"},
        Damage{"keys out of order", false,
               [](auto& b) {
                   // Key times lie 4 bytes into a key, after its value, and the second key starts
                   // 36 bytes after the first. The times become 2 and then 1, both within the
                   // scene, so only their order is wrong.
                   putLittle32(b, 1024 + 1084 * 3, 2);
                   putLittle32(b, 1024 + 1084 * 3 + 4 + 4, 0x40000000u);      // first key at 2, second at 16.67
                   putLittle32(b, 1024 + 1084 * 3 + 4 + 36 + 4, 0x3F800000u); // second at 1
               },
               "earlier than the key before it"},
        Damage{"41 entries", false,
               [](auto& b) {
                   // The record is copied out first because clear drops the bytes it comes from.
                   std::vector<uint8_t> record(b.begin(), b.begin() + 9696);
                   b.clear();
                   for (int i = 0; i < 41; ++i) b.insert(b.end(), record.begin(), record.end());
               },
               "at most 40"}),
    [](const testing::TestParamInfo<Damage>& info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in these names and requires them
        // to be unique, so two descriptions may not differ in punctuation alone. The cast is
        // needed because isalnum is undefined for negative char values.
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(Dump, RandomGarbageNeverReadsOutOfBounds) {
    // A fixed seed gives the same byte sequence on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    auto object = objectBytes();
    auto scene = sceneBytes();
    for (int round = 0; round < 400; ++round) {
        auto bytes = (round % 2) ? object : scene;
        int flips = 1 + static_cast<int>(random() % 16);
        for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        // The new length is anything from 0 to the full size, so empty files occur too and must
        // still give some text.
        bytes.resize(random() % (bytes.size() + 1));
        Dump dump = dumpFile(bytes);
        EXPECT_FALSE(dump.text.empty());
    }
    std::vector<uint8_t> noise(5000);
    for (auto& b : noise) b = static_cast<uint8_t>(random());
    // The tag sends the noise down the object path instead of having it refused as unknown.
    std::memcpy(noise.data(), "FORM", 4);
    EXPECT_GT(dumpFile(noise).problems, 0);
}

TEST(Dump, AHundredRecordsAreReadAndTheRestIgnored) {
    auto record = sceneBytes();
    // Keeps just the first of the two records.
    record.resize(9696);
    std::vector<uint8_t> bytes;
    // This is beyond the 40 entries a scene may have, but the dumper goes on to 100 records; the
    // 101st leaves exactly 9696 bytes unread.
    for (int i = 0; i < 101; ++i) bytes.insert(bytes.end(), record.begin(), record.end());
    Dump dump = dumpSceneFile(bytes);
    EXPECT_NE(dump.text.find("100 entries"), std::string::npos);
    EXPECT_NE(dump.text.find("9696 bytes after the 100th record are not read"), std::string::npos);
}

} // namespace
} // namespace vyn::tools
