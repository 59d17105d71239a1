// vyn gallery and the pictures of vyn sheet: previews are the operators'
// own fields of the pictures given, animated WebP files play every field for
// its time, and the page names each preview and the flags that play it.
#include "app/arguments.h"
#include "app/media/png_io.h"
#include "app/media/sequence.h"
#include "app/session.h"
#include "colour/ycbcr.h"
#include "ops/variant.h"
#include "tools/animated_webp.h"
#include "tools/contact_sheet.h"
#include "tools/gallery.h"
#include "tools/preview_pictures.h"

#include <gtest/gtest.h>

#include <webp/demux.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vyn::tools {
namespace {

hostsim::Picture filled(int width, int height, uint32_t word) {
    hostsim::Picture p;
    p.width = width;
    p.height = height;
    p.pixels.assign(static_cast<size_t>(width) * height, word);
    return p;
}

struct Decoded {
    int width = 0, height = 0, loops = -1;
    std::vector<std::vector<uint8_t>> rgba; // one per frame
    std::vector<int> timestamps;            // end time of each frame, ms
};

Decoded decodeWebp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Decoded d;
    WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return d;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    d.width = static_cast<int>(info.canvas_width);
    d.height = static_cast<int>(info.canvas_height);
    d.loops = static_cast<int>(info.loop_count);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* frame = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) break;
        d.rgba.emplace_back(frame, frame + static_cast<size_t>(d.width) * d.height * 4);
        d.timestamps.push_back(timestamp);
    }
    WebPAnimDecoderDelete(decoder);
    return d;
}

// Mean difference per colour sample between a decoded frame and a Y'CbCr
// picture as the operators convert it to R'G'B'.
double meanDifference(const std::vector<uint8_t>& rgba, const hostsim::Picture& p) {
    double sum = 0;
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        const Bgr c = ycbcrToBgr(p.pixels[i]);
        sum += std::abs(rgba[4 * i] - c.red) + std::abs(rgba[4 * i + 1] - c.green) + std::abs(rgba[4 * i + 2] - c.blue);
    }
    return sum / (3.0 * static_cast<double>(p.pixels.size()));
}

class Gallery : public testing::Test {
protected:
    static void SetUpTestSuite() { ::setenv("HOSTHOME", VYN_TEST_HOSTHOME, 1); }
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("vyn_gallery_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

struct FitCase {
    const char* what;
    int width, height; // the picture
    int outWidth, outHeight;
    // Expected Y of output pixels (x, y) for a picture whose Y is 10 * x + y.
    std::vector<std::array<int, 3>> expected; // x, y, Y
};

// The picture's Y is 10 x + y, so the averages show which pixels were taken.
TEST(FitPicture, CoversThePreviewAveragingThePixelsUnderEach) {
    const FitCase cases[] = {
        {"halved", 4, 4, 2, 2, {{0, 0, 5}, {1, 0, 25}, {1, 1, 27}}},            // (0+1+10+11)/4 = 5
        {"wider: the sides cropped", 8, 4, 2, 2, {{0, 0, 25}, {1, 0, 45}}},     // columns 2..5 kept
        {"taller: top and bottom cropped", 4, 8, 2, 2, {{0, 0, 7}, {0, 1, 9}}}, // rows 2..5 kept
        {"doubled: each pixel repeated", 2, 2, 4, 4, {{0, 0, 0}, {1, 1, 0}, {2, 0, 10}, {3, 3, 11}}},
    };
    for (const FitCase& c : cases) {
        hostsim::Picture p = filled(c.width, c.height, 0);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) p.at(x, y) = static_cast<uint32_t>(10 * x + y) << 24 | 0x808000u;
        const hostsim::Picture out = fitPicture(p, c.outWidth, c.outHeight);
        ASSERT_EQ(out.width, c.outWidth) << c.what;
        ASSERT_EQ(out.height, c.outHeight) << c.what;
        for (const auto& [x, y, luma] : c.expected) {
            EXPECT_EQ(static_cast<int>(out.at(x, y) >> 24), luma) << c.what << " at " << x << "," << y;
            EXPECT_EQ(out.at(x, y) & 0xFFFFFFu, 0x808000u) << c.what;
        }
    }
}

TEST_F(Gallery, AnimatedWebpPlaysEveryFrameForItsTimeAndLoops) {
    const std::vector<hostsim::Picture> frames = {filled(16, 8, bgrToYcbcr(20, 40, 200)),
                                                  filled(16, 8, bgrToYcbcr(200, 40, 20)),
                                                  filled(16, 8, bgrToYcbcr(90, 200, 90))};
    std::string why;
    ASSERT_TRUE(writeAnimatedWebp(path("a.webp"), frames, {700, 40, 700}, 90.0f, why)) << why;
    const Decoded d = decodeWebp(path("a.webp"));
    ASSERT_EQ(d.rgba.size(), 3u);
    EXPECT_EQ(d.width, 16);
    EXPECT_EQ(d.height, 8);
    EXPECT_EQ(d.loops, 0); // for ever
    EXPECT_EQ(d.timestamps, (std::vector<int>{700, 740, 1440}));
    for (size_t k = 0; k < frames.size(); ++k) EXPECT_LT(meanDifference(d.rgba[k], frames[k]), 3.0) << k;

    EXPECT_FALSE(writeAnimatedWebp(path("b.webp"), {frames[0], filled(8, 8, 0)}, {40, 40}, 90.0f, why));
    EXPECT_FALSE(writeAnimatedWebp(path("b.webp"), frames, {40}, 90.0f, why));
    EXPECT_FALSE(std::filesystem::exists(path("b.webp")));
}

// The sheet renders the pictures given, fitted to its cells: a row's first
// cell is the operator's first field of those pictures.
TEST_F(Gallery, SheetTakesItsPicturesFromFiles) {
    constexpr int kW = 48, kH = 36;
    hostsim::Picture a = filled(96, 72, 0);
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x)
            a.at(x, y) = bgrToYcbcr(static_cast<uint8_t>(x * 2), 90, static_cast<uint8_t>(y * 3));
    std::string why;
    ASSERT_TRUE(app::media::writePng(path("a.png"), a, why)) << why;
    SheetRequest request;
    request.variant = &vyn5Variant();
    request.cellWidth = kW;
    request.cellHeight = kH;
    request.steps = 2;
    request.scene = 0;
    request.a = path("a.png");
    const hostsim::Picture sheet = renderSheet(request);

    hostsim::Picture read; // the file as the sheet reads it (through R'G'B')
    ASSERT_TRUE(app::media::readPng(path("a.png"), read, why)) << why;
    app::SessionInputs inputs;
    inputs.a = std::make_unique<app::media::PictureClip>(fitPicture(read, kW, kH));
    inputs.b = std::make_unique<app::media::PictureClip>(previewPicture("", true, kW, kH));
    inputs.width = kW;
    inputs.height = kH;
    app::Session session(vyn5Variant(), std::move(inputs));
    app::SessionSettings settings;
    settings.words[Setting::sceneNumber] = 0;
    session.apply(settings);
    session.initialise(static_cast<uint32_t>(sheetFieldCount(2)));
    const hostsim::Picture& first = session.renderField(static_cast<uint32_t>(sheetFieldCount(2)), 0);
    // Below the margin: the sheet's title band, then the row's band of
    // scene names and the cells' labels (each glyph height + 4).
    const int band = 7 + 4, margin = 4;
    const int top = margin + band + 2 * band;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(sheet.at(margin + x, top + y), first.at(x, y)) << x << "," << y;

    request.b = path("missing.png");
    EXPECT_THROW(renderSheet(request), app::RunError);
}

TEST_F(Gallery, PageHasAPreviewOfEverySceneWithItsFlags) {
    GalleryRequest request;
    request.variants = {&vyn5Variant(), &vyn2Variant()};
    request.directory = path("out");
    request.width = 32;
    request.height = 24;
    request.frames = 4;
    hostsim::Picture a = filled(64, 48, bgrToYcbcr(30, 160, 220));
    std::string why;
    const std::string oddName = path("A's & \"B\" --x.png");
    ASSERT_TRUE(app::media::writePng(oddName, a, why)) << why;
    request.a = oddName;
    const std::vector<GalleryEntry> entries = writeGallery(request);
    ASSERT_EQ(entries.size(), static_cast<size_t>(vyn5Variant().sceneCount + vyn2Variant().sceneCount));

    std::ifstream in(path("out/index.html"));
    std::stringstream page;
    page << in.rdbuf();
    const std::string html = page.str();
    // The page's text, as a reader copies it.
    const std::string text = std::regex_replace(html, std::regex("<[^>]*>"), "");
    EXPECT_NE(text.find("vyn render vyn5 --scene 13 --smoothing off --a '"), std::string::npos);
    EXPECT_NE(text.find("A'\\''s &amp; &quot;B&quot; --x.png"), std::string::npos) << "the file name is escaped";
    EXPECT_EQ(html.find("A & \"B\""), std::string::npos);
    EXPECT_NE(text.find("vyn render vyn2 --scene 14 --second-scene 1 --smoothing off"), std::string::npos);
    EXPECT_NE(text.find("--frames 4"), std::string::npos);
    // Each flag with its value is a box of its own (a line breaks between
    // flags, not after a "--"), the quoted file name whole in one, its
    // escaped quote included.
    EXPECT_NE(html.find("<span>vyn render vyn5</span> <span>--scene 13</span> <span>--smoothing off</span> <span>--a '"),
              std::string::npos);
    EXPECT_NE(html.find(" --x.png'</span> <span>--frames 4</span>"), std::string::npos);

    for (const GalleryEntry& e : entries) {
        EXPECT_NE(html.find("src=\"" + e.file + "\""), std::string::npos) << e.file;
        const Decoded d = decodeWebp(path("out/" + e.file));
        ASSERT_EQ(d.rgba.size(), 4u) << e.file;
        EXPECT_EQ(d.width, 32);
        EXPECT_EQ(d.height, 24);
    }
    // The first field of every VYN5 scene is A: the flat colour of the file.
    const hostsim::Picture fitted = fitPicture(a, 32, 24);
    for (int scene = 0; scene < vyn5Variant().sceneCount; ++scene)
        EXPECT_LT(meanDifference(decodeWebp(path("out/" + entries[scene].file)).rgba[0], fitted), 3.0) << scene;
}

} // namespace
} // namespace vyn::tools
