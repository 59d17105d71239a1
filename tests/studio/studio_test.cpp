// Tests of the studio's logic: names and colours from the page, the files it
// may read, and panels run through the Studio as the page runs them.
#include <gtest/gtest.h>

#include "app/media/y4m.h"
#include "app/session.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "studio/json.h"
#include "studio/media_library.h"
#include "studio/server.h"
#include "studio/studio.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using vyn::studio::Params;
using vyn::studio::Studio;

// A name has to be a plain file name ending in .y4m or .png, without directories, spaces or a
// leading dot or dash. A number pattern is allowed once and only for .png, where each field can
// have its own file: "frame%04d.png" passes, "out%04d.y4m" does not.
TEST(StudioNames, ExportNames) {
    struct Case {
        const char* name;
        bool valid;
    };
    for (const Case& c :
         {Case{"out.y4m", true}, Case{"frame%04d.png", true}, Case{"one.png", true}, Case{"../out.y4m", false},
          Case{"/tmp/out.y4m", false}, Case{"dir/out.y4m", false}, Case{".hidden.y4m", false}, Case{"-x.y4m", false},
          Case{"out.txt", false}, Case{"out%d%d.png", false}, Case{"out%04d.y4m", false}, Case{"", false},
          Case{"sp ace.y4m", false}})
        EXPECT_EQ(vyn::studio::validExportName(c.name), c.valid) << c.name;
}

TEST(StudioNames, ArchiveNames) {
    // Spaces and dots inside a name are fine; a name made only of dots, a separator, a control
    // character or 65 characters is not.
    for (const char* name : {"mine", "Warm light 2", "a.b"}) EXPECT_TRUE(vyn::studio::validArchiveName(name)) << name;
    const std::vector<std::string> bad = {"", ".", "..", "a/b", "../x", "a\\b", "tab\there", std::string(65, 'x')};
    for (const std::string& name : bad) EXPECT_FALSE(vyn::studio::validArchiveName(name)) << name;
}

TEST(StudioColours, HexTextAndSettingWords) {
    uint32_t word = 0;
    ASSERT_TRUE(vyn::studio::parseColourHex("#ffffff", word));
    EXPECT_EQ(word & 0xFFu, 0xFFu) << "a colour setting carries 0xFF in byte 0";
    // White has 255 in the top byte and black has to come back as "#000000", so both ends of the
    // range survive the way to a setting word and back.
    EXPECT_EQ(word >> 24, 255u);
    EXPECT_EQ(vyn::studio::colourHex(word), "#ffffff");
    ASSERT_TRUE(vyn::studio::parseColourHex("#000000", word));
    EXPECT_EQ(vyn::studio::colourHex(word), "#000000");
    // "#gggggg" and "#12 456" have the right length, so only a check of each character refuses
    // them.
    for (const char* bad : {"", "ffffff", "#fffff", "#fffffff", "#gggggg", "#12 456"})
        EXPECT_FALSE(vyn::studio::parseColourHex(bad, word)) << bad;
}

TEST(StudioPreview, ReducedByBoxMeans) {
    hostsim::Picture picture;
    picture.width = 4;
    picture.height = 2;
    // Two rows of four. With a factor of 2 the left box takes 0x10, 0x20 from the first row and
    // 0x30, 0x41 from the second: (161 + 2) / 4 = 40, or 0x28. The right box holds three 0xFF and
    // one 0: (765 + 2) / 4 = 191, or 0xBF.
    picture.pixels = {0x10000000, 0x20000000, 0xFF000000, 0xFF000000, 0x30000000, 0x41000000, 0xFF000000, 0x00000000};
    const hostsim::Picture reduced = vyn::studio::reducePicture(picture, 2);
    ASSERT_EQ(reduced.width, 2);
    ASSERT_EQ(reduced.height, 1);
    EXPECT_EQ(reduced.pixels[0], 0x28000000u) << "(0x10 + 0x20 + 0x30 + 0x41 + 2) / 4, rounded";
    EXPECT_EQ(reduced.pixels[1], 0xBF000000u);
    // A factor of 1 has to give back the same pixels.
    EXPECT_EQ(vyn::studio::reducePicture(picture, 1).pixels, picture.pixels);
}

// Quotes, backslashes and control characters are escaped, and valid UTF-8 passes unchanged. Bytes
// that are not valid UTF-8 become replacement characters: one for a sequence cut short, three for
// the three bytes of an encoded surrogate.
TEST(StudioJson, StringsAreAlwaysValid) {
    EXPECT_EQ(vyn::studio::jsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
    EXPECT_EQ(vyn::studio::jsonString(std::string("\x01", 1)), "\"\\u0001\"");
    EXPECT_EQ(vyn::studio::jsonString("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
    EXPECT_EQ(vyn::studio::jsonString("bad\xC3"), "\"bad\\ufffd\"");
    EXPECT_EQ(vyn::studio::jsonString("\xED\xA0\x80"), "\"\\ufffd\\ufffd\\ufffd\"") << "a surrogate";
}

TEST(StudioServerChecks, HostAndOrigin) {
    EXPECT_TRUE(vyn::studio::loopbackHost("127.0.0.1:8422", 8422));
    EXPECT_TRUE(vyn::studio::loopbackHost("localhost:8422", 8422));
    EXPECT_TRUE(vyn::studio::loopbackHost("[::1]:8422", 8422));
    for (const char* host : {"127.0.0.1", "127.0.0.1:8423", "evil.example:8422", "localhost.evil.example:8422",
                             "127.0.0.1:8422.evil", "", "LOCALHOST:84220"})
        EXPECT_FALSE(vyn::studio::loopbackHost(host, 8422)) << host;
    // An empty origin counts as the same origin, while the word "null" does not. Scheme and port
    // are compared as well as the host.
    EXPECT_TRUE(vyn::studio::sameOrigin("", 8422));
    EXPECT_TRUE(vyn::studio::sameOrigin("http://localhost:8422", 8422));
    for (const char* origin : {"http://evil.example", "https://127.0.0.1:8422", "http://127.0.0.1:9", "null"})
        EXPECT_FALSE(vyn::studio::sameOrigin(origin, 8422)) << origin;
    const std::string token = vyn::studio::newSessionToken();
    EXPECT_EQ(token.size(), 64u);
    // Two calls must give different tokens.
    EXPECT_NE(token, vyn::studio::newSessionToken());
}

TEST(StudioMedia, OnlyMediaFilesInsideTheFolder) {
    vyn::testing::TempDir dir;
    const uint8_t bytes[] = {1};
    dir.write("media/a.png", bytes);
    // The ending is compared without regard to case, and the name is listed as it is written on
    // disk.
    dir.write("media/b.Y4M", bytes);
    dir.write("media/notes.txt", bytes);
    // A directory with a picture's ending must not be listed as a file.
    dir.makeDirectory("media/inner.png");
    dir.write("outside/secret.png", bytes);
    // Links are judged by where they lead: this one ends outside the media folder and is left out,
    // the next one ends at a file that is already listed.
    std::filesystem::create_symlink(dir / "outside/secret.png", dir / "media/link.png");
    std::filesystem::create_symlink(dir / "media/a.png", dir / "media/alias.png");
    const vyn::studio::MediaLibrary library({}, {dir / "media"});
    std::vector<std::string> names;
    for (const auto& file : library.files()) names.push_back(file.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.Y4M"})) << "the alias resolves to a.png, listed once";
    EXPECT_TRUE(library.files()[0].picture);
    EXPECT_FALSE(library.files()[1].picture);
    // Two files are listed, so 0 and 1 are the valid indices; anything else gives null instead of
    // throwing.
    EXPECT_EQ(library.at(2), nullptr);
    EXPECT_EQ(library.at(-1), nullptr);
    // A missing file or folder is reported when the library is made, not at first use.
    EXPECT_THROW(vyn::studio::MediaLibrary({dir / "missing.png"}, {}), std::runtime_error);
    EXPECT_THROW(vyn::studio::MediaLibrary({}, {dir / "missing"}), std::runtime_error);
}

// The scene panel of the real operator, run as the page runs it.
class StudioPanels : public ::testing::Test {
protected:
    // Small fields and a short clip keep the renders quick. Valid indices are 0 to 4, and exports
    // land in the test's own temporary directory.
    void SetUp() override {
        vyn::studio::StudioOptions options;
        options.op = "vyn4";
        options.fields = 5;
        options.width = 64;
        options.height = 48;
        options.exportDir = dir.path().string();
        studio = std::make_unique<Studio>(options);
    }
    std::string state(const std::string& client = "page") { return studio->state(client).body; }
    // The handle of the n-th element of `kind` in the open panel.
    uint32_t handle(const std::string& kind, int n) {
        const std::string text = state();
        size_t at = 0;
        for (int i = 0; i <= n; ++i) {
            // Starts one past the previous match, so each round finds the next element of that
            // kind. If there are too few, the result is 0.
            at = text.find("\"kind\":\"" + kind + "\"", at + 1);
            if (at == std::string::npos) return 0;
        }
        // Searches backwards from the kind, which relies on the state giving an element's handle
        // before its kind. The 9 is the length of "handle": with its quotes and colon, and stoul
        // stops at the first character after the digits.
        const size_t start = text.rfind("\"handle\":", at) + 9;
        return static_cast<uint32_t>(std::stoul(text.substr(start)));
    }
    bool has(const std::string& fragment) { return state().find(fragment) != std::string::npos; }

    // Declared before the studio, so it is destroyed after it and the export directory outlives
    // the Studio.
    vyn::testing::TempDir dir;
    std::unique_ptr<Studio> studio;
};

TEST_F(StudioPanels, ChoiceThenConfirmKeepsItAndTheNextFieldUsesIt) {
    // Rendered before the panel opens, as the picture that the later render of the same field must
    // differ from.
    const std::string before = studio->frame({{"index", "2"}}).body;
    ASSERT_EQ(studio->openPanel("page", {{"which", "scene"}}).status, 200);
    EXPECT_TRUE(has("\"title\":\"Scene\""));
    EXPECT_EQ(studio->frame({{"index", "1"}}).status, 409) << "busy while the panel is open";
    EXPECT_EQ(studio->openPanel("other", {{"which", "lighting"}}).status, 409);
    const uint32_t scene = handle("popup", 0);
    EXPECT_EQ(studio->panelAction("other", {{"element", std::to_string(scene)}, {"value", "3"}}).status, 409)
        << "another page cannot act on the panel";
    // 999 is beyond the popup's entries. The refusal leaves the panel open, so the valid choice
    // after it still works.
    EXPECT_EQ(studio->panelAction("page", {{"element", std::to_string(scene)}, {"value", "999"}}).status, 409);
    ASSERT_EQ(studio->panelAction("page", {{"element", std::to_string(scene)}, {"value", "3"}}).status, 200);
    ASSERT_EQ(studio->panelAction("page", {{"button", "confirm"}}).status, 200);
    // Checked without polling: by the time confirm has been answered, the panel has ended and its
    // choice is kept.
    EXPECT_TRUE(has("\"activity\":\"idle\""));
    EXPECT_TRUE(has("\"sceneNumber\":3"));
    const Params frame{{"index", "2"}};
    EXPECT_NE(studio->frame(frame).body, before) << "the next render loads the chosen scene";
}

TEST_F(StudioPanels, LeavingThePageCancelsThePanel) {
    ASSERT_EQ(studio->openPanel("page", {{"which", "scene"}}).status, 200);
    ASSERT_EQ(studio->panelAction("page", {{"element", std::to_string(handle("popup", 0))}, {"value", "5"}}).status,
              200);
    // Answered with 200 although it ends nothing, since the page that leaves does not own the
    // panel.
    EXPECT_EQ(studio->leave("other").status, 200);
    EXPECT_TRUE(has("\"activity\":\"panel\"")) << "only the panel's own page ends it";
    studio->leave("page");
    // The panel may end a moment after leave() returns, so the state is polled for about a second
    // at least.
    for (int i = 0; i < 500 && !has("\"activity\":\"idle\""); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(has("\"activity\":\"idle\""));
    // Scene 5 had been chosen but not confirmed, so leaving drops it.
    EXPECT_TRUE(has("\"sceneNumber\":0"));
}

TEST_F(StudioPanels, BadRequestsAreRefusedWithAMessage) {
    struct Case {
        const char* what;
        vyn::studio::Reply reply;
    };
    // The calls run in the order listed, on one idle studio. A request that was wrongly accepted
    // could therefore change the outcome of those after it as well.
    const Case cases[] = {
        {"index past the end", studio->frame({{"index", "5"}})},
        {"index not a number", studio->frame({{"index", "1x"}})},
        {"no index", studio->frame({})},
        {"unknown panel", studio->openPanel("page", {{"which", "other"}})},
        {"panel without a page", studio->openPanel("", {{"which", "scene"}})},
        {"action without a panel", studio->panelAction("page", {{"button", "confirm"}})},
        {"answer without a requester", studio->answer("page", {{"colour", "#ffffff"}})},
        {"unknown operator", studio->configure({{"op", "vyn9"}})},
        {"clip not listed", studio->configure({{"a", "0"}})},
        {"size too large", studio->configure({{"width", "99999"}})},
        {"export outside its folder", studio->exportTo({{"name", "../x.y4m"}})},
        {"picture outside the pictures", studio->picture({{"name", "../../x"}})},
        {"played before play", studio->playedFrame({{"index", "0"}})},
    };
    for (const Case& c : cases) {
        // Bad input has to give a status from 400 to 499 with an error text, not a server failure.
        EXPECT_GE(c.reply.status, 400) << c.what;
        EXPECT_LT(c.reply.status, 500) << c.what;
        EXPECT_NE(c.reply.body.find("\"error\":"), std::string::npos) << c.what;
    }
    EXPECT_TRUE(has("\"activity\":\"idle\""));
    // Index 4 is the last of the five fields, the neighbour of the refused 5.
    EXPECT_EQ(studio->frame({{"index", "4"}}).status, 200) << "still usable";
}

TEST_F(StudioPanels, ExportWritesTheClip) {
    ASSERT_EQ(studio->exportTo({{"name", "out.y4m"}}).status, 200);
    // The export goes on after its request was answered, so the state is polled, for about four
    // seconds at least.
    for (int i = 0; i < 2000 && !has("\"activity\":\"idle\""); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(has("\"done\":5"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out.y4m"));
}

// An export is smoothed 4 x 4 like vyn render's: its fields are those of a
// session with the first smoothing choice; the scrub view stays unsmoothed.
TEST_F(StudioPanels, ExportIsSmoothedAndTheViewIsNot) {
    const auto viewBefore = studio->frame({{"index", "2"}});
    ASSERT_EQ(viewBefore.status, 200);
    ASSERT_EQ(studio->exportTo({{"name", "smoothed.y4m"}}).status, 200);
    for (int i = 0; i < 2000 && !has("\"activity\":\"idle\""); ++i) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(has("\"done\":5"));
    // Same bytes as before the export: its smoothing must not carry over into the view's settings.
    EXPECT_EQ(studio->frame({{"index", "2"}}).body, viewBefore.body) << "the view keeps its own choice";

    std::string why;
    auto clip = vyn::app::media::Y4mClip::openFile(dir / "smoothed.y4m", why);
    ASSERT_TRUE(clip) << why;
    // Repeats the render outside the studio, with the same operator and with generated inputs of
    // the studio's size.
    vyn::app::Session session(vyn::vyn4Variant(), vyn::app::generatedInputs(64, 48));
    vyn::app::SessionSettings settings;
    settings.smoothing = 1;
    // The smoothing is applied before the session is initialised for five fields, so that every
    // field compared below is rendered with it.
    session.apply(settings);
    session.initialise(5);
    for (uint32_t i = 0; i < 5; ++i) {
        hostsim::Picture exported;
        ASSERT_TRUE(clip->frame(i, exported));
        const hostsim::Picture& expected = session.renderField(5, i);
        ASSERT_EQ(exported.pixels.size(), expected.pixels.size());
        // Differences are counted and checked once per field, which avoids a failure message for
        // each of the 64 x 48 = 3072 pixels. The mask leaves byte 0 out of the comparison.
        size_t differing = 0;
        for (size_t p = 0; p < expected.pixels.size(); ++p)
            differing += (exported.pixels[p] & 0xFFFFFF00u) != (expected.pixels[p] & 0xFFFFFF00u);
        EXPECT_EQ(differing, 0u) << "field " << i;
    }
}

} // namespace
