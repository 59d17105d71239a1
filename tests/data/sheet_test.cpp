// vyn sheet: the contact sheet is made of the operator's own fields, laid
// out one row per scene and one cell per step of progress, and labelled.
#include "app/arguments.h"
#include "app/media/png_io.h"
#include "app/operator_library.h"
#include "app/session.h"
#include "colour/ycbcr.h"
#include "tests/support/temp_dir.h"
#include "tools/bitmap_font.h"
#include "tools/contact_sheet.h"
#include "tools/scene_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace vyn::tools {
namespace {

constexpr int kCellWidth = 48;
constexpr int kCellHeight = 36;
constexpr int kMargin = 4;
constexpr int kBand = kGlyphHeight + 4;
constexpr int kRowBand = 2 * kBand; // the row's scene names, then the cell labels

class Sheet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::setenv("HOSTHOME", VYN_TEST_HOSTHOME, 1); }

    // The cell of `row` and `step` cut out of a sheet.
    static hostsim::Picture cell(const hostsim::Picture& sheet, int row, int step) {
        hostsim::Picture out;
        out.width = kCellWidth;
        out.height = kCellHeight;
        const int left = kMargin + step * (kCellWidth + kMargin);
        const int top = kMargin + kBand + row * (kRowBand + kCellHeight + kMargin) + kRowBand;
        for (int y = 0; y < kCellHeight; ++y)
            for (int x = 0; x < kCellWidth; ++x) out.pixels.push_back(sheet.at(left + x, top + y));
        return out;
    }

    // Field `index` of `fields` of scene `scene`, rendered on its own.
    static hostsim::Picture field(const OperatorVariant& variant, int scene, uint32_t fields, uint32_t index) {
        app::Session session(variant, app::generatedInputs(kCellWidth, kCellHeight));
        app::SessionSettings settings;
        settings.words[Setting::sceneNumber] = static_cast<uint32_t>(scene);
        session.apply(settings);
        session.initialise(fields);
        return session.renderField(fields, index);
    }
};

TEST_F(Sheet, CellsAreTheOperatorsFieldsAtEvenSteps) {
    SheetRequest request;
    request.variant = &vyn4Variant();
    request.cellWidth = kCellWidth;
    request.cellHeight = kCellHeight;
    request.steps = 3; // progress 0, 0.5, 1: fields 0, 10, 20 of 21
    const hostsim::Picture sheet = renderSheet(request);
    const int rows = vyn4Variant().sceneCount;
    EXPECT_EQ(sheet.width, kMargin + 3 * (kCellWidth + kMargin));
    EXPECT_EQ(sheet.height, kMargin + kBand + rows * (kRowBand + kCellHeight + kMargin));
    ASSERT_EQ(sheetFieldCount(3), 21);
    for (const auto& [row, step] : {std::pair{0, 0}, {2, 1}, {rows - 1, 2}}) {
        const hostsim::Picture expected = field(vyn4Variant(), row, 21, static_cast<uint32_t>(step * 10));
        EXPECT_EQ(cell(sheet, row, step).pixels, expected.pixels) << "row " << row << " step " << step;
    }
    // Each row's band carries the scene's name across the row, then each
    // cell's label, in the ink colour.
    const auto inkIn = [&](int top, int left, int width) {
        int ink = 0;
        for (int y = top; y < top + kBand; ++y)
            for (int x = left; x < left + width; ++x) ink += sheet.at(x, y) != sheet.at(0, 0) ? 1 : 0;
        return ink;
    };
    const int rowTop = kMargin + kBand;
    EXPECT_GT(inkIn(rowTop + kBand, kMargin, kCellWidth), 20);
    // "S1 TILES FLIP IN A DIAGONAL WAVE" runs on past the first cell.
    EXPECT_GT(inkIn(rowTop, kMargin + kCellWidth + kMargin, kCellWidth), 20);
}

TEST_F(Sheet, SecondSceneOfVyn2IsTheNextOneUnlessGiven) {
    SheetRequest request;
    request.variant = &vyn2Variant();
    request.cellWidth = kCellWidth;
    request.cellHeight = kCellHeight;
    request.steps = 2;
    request.scene = 3;
    const hostsim::Picture next = renderSheet(request);
    request.secondScene = 4;
    EXPECT_EQ(renderSheet(request).pixels, next.pixels);
    request.secondScene = 9;
    EXPECT_NE(renderSheet(request).pixels, next.pixels);
}

TEST_F(Sheet, CommandWritesAPngAndRejectsBadFlags) {
    const vyn::testing::TempDir dir;
    const std::string path = dir / "sheet.png";
    std::vector<std::string> args{"sheet", "vyn3", "--scene", "3", "--size", "32x24", "--steps", "2", "-o", path};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    ASSERT_EQ(sheetCommand(static_cast<int>(argv.size()), argv.data()), 0);
    hostsim::Picture written;
    std::string why;
    ASSERT_TRUE(vyn::app::media::readPng(path, written, why)) << why;
    EXPECT_EQ(written.width, kMargin + 2 * (32 + kMargin));
    EXPECT_EQ(written.height, kMargin + kBand + (kRowBand + 24 + kMargin));
    std::filesystem::remove(path);

    // The same scene by the start of its name ("Page turn from the lower
    // left corner"), in any case.
    std::vector<std::string> named{
        "sheet", "vyn3", "--scene", "PAGE TURN FROM THE LOWER L", "--size", "32x24", "--steps", "2", "-o", path};
    std::vector<char*> namedArgv;
    for (std::string& a : named) namedArgv.push_back(a.data());
    ASSERT_EQ(sheetCommand(static_cast<int>(namedArgv.size()), namedArgv.data()), 0);
    hostsim::Picture byName;
    ASSERT_TRUE(app::media::readPng(path, byName, why)) << why;
    EXPECT_EQ(byName.pixels, written.pixels);
    std::filesystem::remove(path);

    const std::vector<std::vector<std::string>> bad = {
        {"sheet", "vyn3"},                              // no output
        {"sheet", "vyn6", "-o", path},                  // no such operator
        {"sheet", "vyn3", "--scene", "11", "-o", path}, // VYN3 has scenes 1..10
        {"sheet", "vyn3", "--scene", "0", "-o", path},  // scenes count from 1
        {"sheet", "vyn3", "-o", dir / "sheet.jpg"},     // a PNG is written
        {"sheet", "vyn3", "-o", dir / "sheet"},
        {"sheet", "vyn3", "--scene", "page turn", "-o", path}, // four scenes start so
        {"sheet", "vyn3", "--scene", "cube", "-o", path},      // no such name
        {"sheet", "vyn4", "--second-scene", "1", "-o", path},  // only VYN2 has a second scene
        {"sheet", "vyn1", "--smoothing", "16", "-o", path},    // VYN1 offers off, 4, 8
        {"sheet", "vyn4", "--steps", "1", "-o", path},
    };
    for (auto b : bad) {
        std::vector<char*> v;
        for (std::string& a : b) v.push_back(a.data());
        EXPECT_THROW(sheetCommand(static_cast<int>(v.size()), v.data()), app::UsageError) << b[1] << " " << b[2];
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(dir.entries().empty());
}

// --scene and --second-scene count from 1, and so do the labels: --scene 3
// is the operator's scene 2 (file 03), its default second scene the next one
// (--second-scene 4), and the row reads "S3+4 NAME + NAME", its cells
// "S3+4 P0.00" and "S3+4 P1.00".
TEST_F(Sheet, SceneFlagsAndLabelsCountFromOne) {
    const vyn::testing::TempDir dir;
    const auto sheetOf = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"sheet", "vyn2", "--size", "32x24", "--steps", "2", "-o", dir / "s.png"});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        EXPECT_EQ(sheetCommand(static_cast<int>(argv.size()), argv.data()), 0);
        hostsim::Picture written;
        std::string why;
        EXPECT_TRUE(vyn::app::media::readPng(dir / "s.png", written, why)) << why;
        return written;
    };
    SheetRequest request;
    request.variant = &vyn2Variant();
    request.cellWidth = 32;
    request.cellHeight = 24;
    request.steps = 2;
    request.scene = 2;
    request.secondScene = 3;
    const hostsim::Picture third = renderSheet(request);
    // The same sheet as the command's PNG shows it.
    std::string why;
    hostsim::Picture thirdAsPng;
    ASSERT_TRUE(vyn::app::media::writePng(dir / "third.png", third, why)) << why;
    ASSERT_TRUE(vyn::app::media::readPng(dir / "third.png", thirdAsPng, why)) << why;
    EXPECT_EQ(sheetOf({"--scene", "3"}).pixels, thirdAsPng.pixels);
    EXPECT_EQ(sheetOf({"--scene", "3", "--second-scene", "4"}).pixels, thirdAsPng.pixels);

    // The row's labels, drawn again over clean bands.
    hostsim::Picture expected = third;
    const int top = kMargin + kBand;
    const uint32_t ground = third.at(0, 0);
    for (int y = top; y < top + kRowBand; ++y)
        for (int x = 0; x < expected.width; ++x) expected.at(x, y) = ground;
    const std::vector<std::string> names = app::sceneNames(vyn2Variant());
    const uint32_t ink = bgrToYcbcr(235, 235, 235);
    drawText(expected, kMargin, top + 1, "S3+4 " + names[2] + " + " + names[3], ink);
    drawText(expected, kMargin, top + kBand + 1, "S3+4 P0.00", ink);
    drawText(expected, kMargin + 32 + kMargin, top + kBand + 1, "S3+4 P1.00", ink);
    EXPECT_EQ(expected.pixels, third.pixels);
}

} // namespace
} // namespace vyn::tools
