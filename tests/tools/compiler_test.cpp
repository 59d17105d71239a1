// The scene compiler: what a source becomes, byte for byte where the layout
// matters, and geometry that faces and maps the way the renderer needs.
#include "tools/file_encoding.h"
#include "tools/scene_dump.h"
#include "tools/scene_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vyn::tools {
namespace {

// Compiles short scene sources held in strings and checks the result as CompiledScene values, as
// encoded bytes and as dump text. Most tests call compile, which reports a compiler error as a
// test failure but still returns the scene, so tests assert sizes before indexing where a missing
// element matters. Geometry tests then pass each face to facing, or compare its u and v with the
// corner positions, to show that the picture lands on the right side and the right way round.
CompiledScene compile(const std::string& text, const std::string& name = "t") {
    CompiledScene scene;
    std::string error;
    EXPECT_TRUE(compileScene(text, "t.vsc", name, scene, error)) << error;
    return scene;
}

// The face's world corners once the object sits at rest `distance` in front
// of the viewer, and the renderer's facing value for them (> 0: seen from the
// back, not drawn unless back faces are).
double facing(const ObjectFile& o, const Face& f, double distance) {
    // The viewer stands at the origin and looks along +z, so moving an object away only adds to z.
    auto corner = [&](int i) {
        const ModelPoint& p = o.points[i];
        return std::array<double, 3>{p.x, p.y, p.z + distance};
    };
    auto c0 = corner(f.vertex0), c1 = corner(f.vertex1), c2 = corner(f.vertex2);
    double a[3] = {c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2]};
    double b[3] = {c2[0] - c1[0], c2[1] - c1[1], c2[2] - c1[2]};
    // This is b x a, the reverse of the usual order, and it decides the sign. Corners (1,1),
    // (-1,1), (-1,-1) at distance 1 give a = (-2,0,0), b = (0,-2,0) and n = (0,0,-4), so the
    // result is -4: the front is seen.
    double n[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
    return c0[0] * n[0] + c0[1] * n[1] + c0[2] * n[2];
}

// Every key as written, except that positionZ is stored measured from
// placement's 3.212 instead of from the rest depth D: 0.015210724 less.
TEST(Compiler, DumpOfACompiledSceneShowsEveryKeyAsWritten) {
    // The source mixes the ways to write a key. A plain key comes out as tcb 0 0 0, `ease` as tcb
    // 1 0 0, and T as the scene's end time; the other kinds keep their numbers.
    CompiledScene scene = compile(R"(
object card
  quad
end
entry card
  positionX 0 0
  positionX 2 0.5 tcb 0.25 -0.5 0.75
  positionY 0 1 ease
  positionY T -1 ease
  positionZ 0 0 linear
  positionZ 1 1 constant
  rotationY 0 0 tangents 0.5 1.5
  rotationY 4 1 tangents2 -2 2
  rotationX 0 0 bezier 0 0 1 0.25
  rotationX 8 pi bezier -2 -0.5 0 0
end
entry NULL
end
entry path somewhere/Other.HLW
end
)");
    ASSERT_EQ(scene.entries.size(), 3u);
    auto bytes = encodeSceneFile(scene.entries);
    // Entries are fixed-size records with no file header, so the length alone gives the count.
    ASSERT_EQ(bytes.size(), 3u * 9696u);
    Dump dump = dumpSceneFile(bytes);
    EXPECT_EQ(dump.problems, 0);
    // Tracks left out of the source still appear, with one linear key at time 0: value 1 for the
    // scales and 0 for the others. The positionZ shift also reaches the default key of entry 2,
    // but not that of the NULL entry.
    EXPECT_EQ(dump.text, R"(scene file, 29088 bytes, 3 entries
entry 0 "objects/t_card.hlw"
  positionX 0 0 tcb 0 0 0
  positionX 2 0.5 tcb 0.25 -0.5 0.75
  positionY 0 1 tcb 1 0 0
  positionY 16.666666 -1 tcb 1 0 0
  positionZ 0 -0.015210724 linear
  positionZ 1 0.98478925 constant
  rotationY 0 0 tangents 0.5 1.5
  rotationY 4 1 tangents2 -2 2
  rotationX 0 0 bezier 0 0 1 0.25
  rotationX 8 3.1415927 bezier -2 -0.5 0 0
  rotationZ 0 0 linear
  objectScaleX 0 1 linear
  objectScaleY 0 1 linear
entry 1 "NULL"
  positionX 0 0 linear
  positionY 0 0 linear
  positionZ 0 0 linear
  rotationY 0 0 linear
  rotationX 0 0 linear
  rotationZ 0 0 linear
  objectScaleX 0 1 linear
  objectScaleY 0 1 linear
entry 2 "somewhere/Other.HLW"
  positionX 0 0 linear
  positionY 0 0 linear
  positionZ 0 -0.015210724 linear
  rotationY 0 0 linear
  rotationX 0 0 linear
  rotationZ 0 0 linear
  objectScaleX 0 1 linear
  objectScaleY 0 1 linear
)");
}

// The top byte is widened to unsigned first, because shifting a value of 128 or more by 24 would
// not fit in a signed int.
uint32_t little32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(Compiler, SceneRecordsAreLittleEndianAtTheirOffsets) {
    CompiledScene scene =
        compile("object a\n quad\nend\nentry a\nend\nentry a\n rotationZ 0 0\n rotationZ 3 0.5 bezier -1 2 0 0\nend\n");
    auto b = encodeSceneFile(scene.entries);
    ASSERT_EQ(b.size(), 2u * 9696u);
    // Looks at the second record, so a wrong record size shows up as well as a wrong field offset.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 9696)), "objects/t_a.hlw");
    // "objects/t_a.hlw" has 15 characters, which puts the terminator at byte 15.
    EXPECT_EQ(b[9696 + 15], 0); // terminator, then zeros up to the tracks
    // A track is a 4-byte key count and room for 30 keys of 36 bytes: 4 + 30 * 36 = 1084.
    // rotationZ is track 5.
    size_t track5 = 9696 + 1024 + 1084 * 5;
    EXPECT_EQ(little32(b, track5), 2u); // keyCount
    // Skips the key count and the first key to reach the key at time 3.
    size_t key1 = track5 + 4 + 36;
    EXPECT_EQ(little32(b, key1 + 0), 0x3F000000u);  // value 0.5
    EXPECT_EQ(little32(b, key1 + 4), 0x40400000u);  // time 3
    EXPECT_EQ(little32(b, key1 + 8), 5u);           // Bezier
    EXPECT_EQ(little32(b, key1 + 12), 0xBF800000u); // in-handle time -1
    EXPECT_EQ(little32(b, key1 + 16), 0x40000000u); // in-handle value 2
    // The last track of the first record, which the source leaves out, so its single key is the
    // default.
    size_t scaleY = 1024 + 1084 * 7;
    EXPECT_EQ(little32(b, scaleY), 1u);
    EXPECT_EQ(little32(b, scaleY + 4), 0x3F800000u); // default scale 1
}

TEST(Compiler, TheEndTimeIsTheSinglePrecisionSceneEnd) {
    CompiledScene scene = compile("object a\n quad\nend\nentry a\n positionZ 0 0\n positionZ T 1\nend\n");
    // Compared for exact equality: the stored time must be this very float, not a neighbouring
    // one.
    EXPECT_EQ(scene.entries[0].tracks[kPositionZ].keys[1].time, 16.666666f);
}

TEST(Compiler, ObjectFileIsBigEndianWithTheChunksInOrder) {
    CompiledScene scene =
        compile("object a record 156 header\n quad size 2 1 surface 2 uv 0 0 0.5 0.25\nend\nentry a\nend\n");
    ASSERT_EQ(scene.objects.size(), 1u);
    auto b = encodeObjectFile(scene.objects[0]);
    auto big32 = [&](size_t at) { return (uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; };
    // The FORM header takes 12 bytes and so does each chunk header. Four points of 12 bytes make
    // 48, and two triangles plus a terminator make three records of 156, 808 bytes in all.
    ASSERT_EQ(b.size(), 12u + (12 + 244) + (12 + 48) + (12 + 156 * 3));
    EXPECT_EQ(std::memcmp(b.data(), "FORM", 4), 0);
    // The length does not count the tag and itself: 808 - 8 = 800.
    EXPECT_EQ(big32(4), b.size() - 8);
    EXPECT_EQ(std::memcmp(b.data() + 8, "HOBJ", 4), 0);
    EXPECT_EQ(std::memcmp(b.data() + 12, "MAIN", 4), 0);
    EXPECT_EQ(big32(16), 244u);
    // The third word of a chunk header; for MAIN it repeats the chunk's length.
    EXPECT_EQ(big32(20), 244u);
    size_t pnts = 12 + 12 + 244;
    EXPECT_EQ(std::memcmp(b.data() + pnts, "PNTS", 4), 0);
    EXPECT_EQ(big32(pnts + 4), 48u);
    // Points are three floats from the end of the chunk header on, so x is at +12 and y at +16.
    EXPECT_EQ(big32(pnts + 12), 0x3F800000u); // first point x = 1 (top-left: larger x is left)
    EXPECT_EQ(big32(pnts + 16), 0x3F000000u); // y = 0.5
    size_t pols = pnts + 12 + 48;
    EXPECT_EQ(std::memcmp(b.data() + pols, "POLS", 4), 0);
    EXPECT_EQ(big32(pols + 4), 156u * 3);
    // For POLS the third header word is the length of one record, which a reader needs to step
    // from face to face.
    EXPECT_EQ(big32(pols + 8), 156u);
    size_t face0 = pols + 12;
    EXPECT_EQ(big32(face0 + 20), 2u);           // surface
    // The u and v of the corners alternate in 4-byte steps from 132, so u1 is at 140.
    EXPECT_EQ(big32(face0 + 132), 0u);          // u0 of the top-left corner
    EXPECT_EQ(big32(face0 + 140), 0x3F000000u); // u1 = 0.5
    size_t terminator = face0 + 2 * 156;
    // A first word of -1 cannot be a vertex number, so it ends the list; the rest of the record is
    // zero.
    EXPECT_EQ(big32(terminator), 0xFFFFFFFFu);
    for (size_t i = terminator + 4; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST(Compiler, TinyObjectsGetAHeaderSoThatTheFormExceeds100Bytes) {
    ObjectFile o;
    o.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Face f{};
    f.vertex1 = 1;
    f.vertex2 = 2;
    o.faces = {f};
    // A 12-byte record holds just the three vertex numbers. Without MAIN the file would be 12 + 48
    // + 36 = 96 bytes and its FORM length 88, below the limit.
    o.recordLength = 12;
    auto b = encodeObjectFile(o);
    uint32_t form = (uint32_t(b[4]) << 24) | (b[5] << 16) | (b[6] << 8) | b[7];
    EXPECT_GT(form, 100u);
    EXPECT_EQ(std::memcmp(b.data() + 12, "MAIN", 4), 0);
    EXPECT_EQ(dumpObjectFile(b).problems, 0);
}

TEST(Compiler, PictureQuadMapsThePictureUprightAsSeenFromTheViewer) {
    CompiledScene scene = compile("object a\n quad cols 3 rows 2\nend\nentry a\nend\n");
    const ObjectFile& o = scene.objects[0];
    // Three columns and two rows need 4 * 3 shared points, and their six cells give two triangles
    // each.
    ASSERT_EQ(o.points.size(), 12u);
    ASSERT_EQ(o.faces.size(), 12u);
    for (const Face& f : o.faces) {
        EXPECT_LT(facing(o, f, 3.212), 0.0);
        const int v[3] = {f.vertex0, f.vertex1, f.vertex2};
        const float uv[3][2] = {{f.u0, f.v0}, {f.u1, f.v1}, {f.u2, f.v2}};
        for (int k = 0; k < 3; ++k) {
            // Larger x is further left, so u falls as x grows: x = 1.44 gives u = 0 and x = -1.44
            // gives u = 1. Likewise the top edge, y = 1.152, gives v = 0.
            EXPECT_NEAR(uv[k][0], (1.44 - o.points[v[k]].x) / 2.88, 1e-6);
            EXPECT_NEAR(uv[k][1], (1.152 - o.points[v[k]].y) / 2.304, 1e-6);
        }
    }
}

// After the sheet has turned half a turn about its axis, its back shows the
// picture the right way round: u grows to the right, v downward.
TEST(Compiler, SheetBackIsUprightAfterTheTurn) {
    // The turn axis decides which way the back picture is laid, so both axes are tried.
    for (const char* turn : {"y", "x"}) {
        CompiledScene scene = compile(std::string("object a\n sheet cols 2 rows 2 thickness 0.02 turn ") + turn +
                                      "\nend\nentry a\nend\n");
        const ObjectFile& o = scene.objects[0];
        int front = 0, back = 0;
        for (const Face& f : o.faces) {
            const int v[3] = {f.vertex0, f.vertex1, f.vertex2};
            const float uv[3][2] = {{f.u0, f.v0}, {f.u1, f.v1}, {f.u2, f.v2}};
            if (f.surface == 1) {
                ++front;
                EXPECT_LT(facing(o, f, 3.212), 0.0);
                continue;
            }
            ASSERT_EQ(f.surface, 2);
            ++back;
            // The back must be hidden at rest, or it would be drawn over or through the front.
            EXPECT_GT(facing(o, f, 3.212), 0.0) << "the back faces away at rest";
            for (int k = 0; k < 3; ++k) {
                const ModelPoint& p = o.points[v[k]];
                EXPECT_FLOAT_EQ(p.z, 0.01f);
                // A half turn about y negates x and keeps y; about x it is the other way round.
                // For y, a corner at x = -1.44 ends up at 1.44, the left edge, and so must have u
                // = 0.
                double x = turn[0] == 'y' ? -p.x : p.x; // half a turn about y or x
                double y = turn[0] == 'y' ? p.y : -p.y;
                EXPECT_NEAR(uv[k][0], (1.44 - x) / 2.88, 1e-6) << turn;
                EXPECT_NEAR(uv[k][1], (1.152 - y) / 2.304, 1e-6) << turn;
            }
        }
        // Two by two cells of two triangles on each side.
        EXPECT_EQ(front, 8);
        EXPECT_EQ(back, 8);
    }
}

TEST(Compiler, BoxShowsOnlyTheSideTurnedToTheViewer) {
    CompiledScene scene =
        compile("object b\n box size 2 1.6 1.8 front 1 back 2 left 3 right 4 top 5 bottom none\nend\nentry b\nend\n");
    const ObjectFile& o = scene.objects[0];
    EXPECT_EQ(o.faces.size(), 10u); // five sides of two triangles
    for (const Face& f : o.faces) {
        // A side marked none has no faces at all, rather than faces with surface 0.
        EXPECT_NE(f.surface, 0);
        // The viewer's line of sight runs through the middle of the box, so even in perspective
        // the left, right and top sides are seen from within.
        if (f.surface == 1) EXPECT_LT(facing(o, f, 5.0), 0.0);
        else EXPECT_GT(facing(o, f, 5.0), 0.0) << "surface " << f.surface;
    }
    // Seen from inside (the viewer at the box's centre) every side faces away.
    for (const Face& f : o.faces) EXPECT_GT(facing(o, f, 0.0), 0.0);
}

TEST(Compiler, CylinderFacesOutwardAndItsMiddleFacesTheViewer) {
    CompiledScene scene = compile("object c\n cylinder radius 1 height 2 segments 8 caps 3\nend\nentry c\nend\n");
    const ObjectFile& o = scene.objects[0];
    // Two rings of nine points, one more than the eight segments, and one centre point for each
    // cap.
    EXPECT_EQ(o.points.size(), 18u + 2u);
    // Eight wall cells of two triangles, then eight triangles for each of the two caps.
    EXPECT_EQ(o.faces.size(), 16u + 16u);
    float nearest = 0;
    for (const ModelPoint& p : o.points) nearest = std::min(nearest, p.z);
    // Some point must lie exactly a radius in front of the axis, so that the wall bulges toward
    // the viewer.
    EXPECT_FLOAT_EQ(nearest, -1.0f);
    // From inside the cylinder every face is seen from its back.
    for (const Face& f : o.faces) EXPECT_GT(facing(o, f, 0.0), 0.0);
}

TEST(Compiler, PageCurlsItsEdgeTowardTheViewer) {
    CompiledScene scene =
        compile("object p\n page cols 8 rows 1 curl 0.5 (pi/2) edge right thickness 0.02\nend\nentry p\nend\n");
    const ObjectFile& o = scene.objects[0];
    // Nine columns in two rows make 18 points a side; the front side's points come first.
    ASSERT_EQ(o.points.size(), 2u * 18u);
    // The right edge (smallest x) has rolled a quarter turn: it stands at the
    // curl's radius in front of the page, and the flat part stays flat.
    double arcStart = -1.44 + 0.5 * 3.141592653589793 / 2;
    for (size_t i = 0; i < o.points.size(); ++i) {
        const ModelPoint& p = o.points[i];
        bool frontSide = i < 18;
        // Half the thickness to either side of z = 0, with negative z nearer to the viewer.
        double d = frontSide ? -0.01 : 0.01;
        if (p.x > arcStart + 1e-6) {
            EXPECT_NEAR(p.z, d, 1e-6);
        }
    }
    // The last of nine columns in each row has index 8 and 17.
    for (size_t i : {size_t(8), size_t(17)}) { // front side, right edge
        EXPECT_NEAR(o.points[i].z, -0.5, 1e-6);
        // The curl's centre lies 0.5 in front of the page and the front surface 0.01 nearer to it,
        // so the front rolls at radius 0.49. After a quarter turn it is 0.49 beyond the arc's
        // start and level with the centre, at z = -0.5.
        EXPECT_NEAR(o.points[i].x, arcStart - (0.5 - 0.01), 1e-6);
    }
}

TEST(Compiler, RepeatMakesOneObjectAndEntryPerCellWithItsPartOfThePicture) {
    CompiledScene scene = compile(R"(
repeat cols 3 rows 2
  object tile
    quad size cw ch at cx cy 0 uv ua va ub vb
  end
  entry tile
    rotationY 0 0
    rotationY (1+cell*0.5) pi ease
  end
end
)");
    ASSERT_EQ(scene.entries.size(), 6u);
    ASSERT_EQ(scene.objects.size(), 6u);
    EXPECT_STREQ(scene.entries[0].name, "objects/t_tile_0_0.hlw");
    // Columns run fastest, and the name ends in column, then row.
    EXPECT_STREQ(scene.entries[1].name, "objects/t_tile_1_0.hlw");
    EXPECT_STREQ(scene.entries[5].name, "objects/t_tile_2_1.hlw");
    // The last of six cells is number 5, so the key time is 1 + 5 * 0.5 = 3.5.
    EXPECT_EQ(scene.entries[5].tracks[kRotationY].keys[1].time, 3.5f);
    for (const ObjectFile& o : scene.objects) {
        for (const Face& f : o.faces) {
            const int v[3] = {f.vertex0, f.vertex1, f.vertex2};
            const float uv[3][2] = {{f.u0, f.v0}, {f.u1, f.v1}, {f.u2, f.v2}};
            for (int k = 0; k < 3; ++k) {
                // The formula for the whole picture must hold in each tile, which shows that the
                // tiles join without gaps or shifts.
                EXPECT_NEAR(uv[k][0], (1.44 - o.points[v[k]].x) / 2.88, 1e-6) << o.fileName;
                EXPECT_NEAR(uv[k][1], (1.152 - o.points[v[k]].y) / 2.304, 1e-6) << o.fileName;
            }
        }
    }
}

TEST(Compiler, IfBlocksAndPickChooseByCell) {
    // A condition holds when it is not zero, negative values included: col-1 gives -1, 0, 1 and
    // 1-abs(col-1) gives 0, 1, 0. So each cell defines `a` once, and pick gives 5 for column 0 and
    // 6 for column 2.
    CompiledScene scene = compile(R"(
repeat cols 3
  if col-1
    object a
      quad surface (pick(col, 5, 0, 6))
    end
  end
  if 1-abs(col-1)
    object a
      box front 7 back none left none right none top none bottom none
    end
  end
  entry a
  end
end
)");
    ASSERT_EQ(scene.objects.size(), 3u);
    EXPECT_EQ(scene.objects[0].faces[0].surface, 5);
    EXPECT_EQ(scene.objects[1].faces[0].surface, 7);
    EXPECT_EQ(scene.objects[2].faces[0].surface, 6);
}

TEST(Compiler, EntryInsideARepeatMayNameAnObjectOutsideIt) {
    CompiledScene scene = compile("object a\n quad\nend\nrepeat cols 2\n entry a\n end\nend\n");
    ASSERT_EQ(scene.entries.size(), 2u);
    // The object was made outside the repeat, so its file name has no cell numbers and both
    // entries share it.
    EXPECT_STREQ(scene.entries[1].name, "objects/t_a.hlw");
}

TEST(Compiler, ObjectNamesAreLowerCaseFilesPrefixedWithTheScene) {
    CompiledScene scene = compile("object Card\n quad\nend\nentry Card\nend\n", "vyn4_07");
    EXPECT_EQ(scene.objects[0].fileName, "vyn4_07_card.hlw");
    EXPECT_STREQ(scene.entries[0].name, "objects/vyn4_07_card.hlw");
    // The name from a source path loses its directory and extension and is put in lower case.
    EXPECT_EQ(sceneNameOfSource("data/scenes/VYN4_07.vsc"), "vyn4_07");
}

TEST(Compiler, WarnsAboutCoordinatesThatPlacementWouldSnap) {
    CompiledScene near = compile("object a\n quad size 1.43 1\nend\nentry a\nend\n");  // x = 0.715
    CompiledScene on = compile("object a\n quad size 1.44 0.72\nend\nentry a\nend\n"); // x 0.72, y 0.36
    CompiledScene unused = compile("object a\n quad\nend\nobject b\n quad\nend\nentry a\nend\n");
    // Every corner of the quad has an x of 0.715 or -0.715, yet there is one warning, placed at
    // the object's first line.
    ASSERT_EQ(near.warnings.size(), 1u);
    EXPECT_NE(near.warnings[0].find("t.vsc:1: warning:"), std::string::npos) << near.warnings[0];
    EXPECT_TRUE(on.warnings.empty());
    CompiledScene close = compile("object a\n quad\nend\nentry a\n positionZ 0 0\n positionZ 9 3.5 linear\nend\n");
    ASSERT_EQ(close.warnings.size(), 1u);
    EXPECT_NE(close.warnings[0].find("t.vsc:4: warning: the object of this entry reaches z = "), std::string::npos)
        << close.warnings[0];
    // An unused object is a warning only; compile still succeeds.
    ASSERT_EQ(unused.warnings.size(), 1u);
    EXPECT_NE(unused.warnings[0].find("'b' is not used"), std::string::npos);
}

} // namespace
} // namespace vyn::tools
