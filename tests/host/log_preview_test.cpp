// The log, abort polling, the version and previews.
#include <cstdio>
#include <cstring>

#include "host/hostlog.h"
#include "host/hostmain.h"
#include "host/hostop.h"
#include "host/hostopcommon.h"
#include "tests/host/host_fixture.h"

namespace vyn::testing {
namespace {

using LogTest = HostTest;

// The identifier is printed as eight lower-case hex digits and the other two numbers in decimal,
// so 2923 << 16 becomes 0x0b6b0000 and -1 becomes 0xffffffff. A null source or text prints as
// empty, which leaves two spaces after the code in the fifth case. Control bytes appear as \x and
// two digits, so a message with a line break still takes one line.
TEST_F(LogTest, EachMessageIsOneLineOfLevelCodeSourceHexIdentifierAndQuotedText) {
    const struct {
        int level, code;
        const char* source;
        int id;
        const char* text;
        const char* line;
    } cases[] = {
        {4, 921, "src\\VYN4", 2923 << 16, " ", "4 921 src\\VYN4 0x0b6b0000 ' '"},
        {4, 200, "src\\VYN1", 2920 << 16, " ", "4 200 src\\VYN1 0x0b680000 ' '"},
        {4, 992, "src\\VYN2", 2921 << 16, "", "4 992 src\\VYN2 0x0b690000 ''"},
        {1, -3, "x", -1, "two words", "1 -3 x 0xffffffff 'two words'"},
        {4, 0, nullptr, 0, nullptr, "4 0  0x00000000 ''"},
        {4, 5, "src\tA", 1, "two\nlines\x7f", "4 5 src\\x09A 0x00000001 'two\\x0alines\\x7f'"},
    };
    for (const auto& c : cases) EXPECT_EQ(hostlogMessage(c.level, c.code, c.source, c.id, c.text), 0);
    ASSERT_EQ(log().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(log()[i].formatted(), cases[i].line);
    // The stored line keeps the raw values beside the formatted form. This reference points into
    // the log, so it must not be used after clearLog().
    const LogLine& first = log()[0];
    EXPECT_EQ(first.level, 4);
    EXPECT_EQ(first.code, 921);
    EXPECT_EQ(first.source, "src\\VYN4");
    EXPECT_EQ(first.operatorId, 2923 << 16);
    EXPECT_EQ(first.text, " ");
    clearLog();
    EXPECT_TRUE(log().empty());
}

TEST_F(LogTest, EchoWritesEveryFormattedLine) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    setLogEcho(file);
    hostlogMessage(4, 849, "src\\VYN4", 2923 << 16, " ");
    hostlogMessage(4, 856, "src\\VYN4", 2923 << 16, " ");
    // Echoing has to stop before the file is closed. The third message therefore reaches the log
    // but not the file, hence three log entries against two echoed lines.
    setLogEcho(nullptr);
    hostlogMessage(4, 1, "not echoed", 0, " ");
    // A stream open for update must be repositioned between writing and reading.
    std::rewind(file);
    char text[256] = {};
    const size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text, read), "4 849 src\\VYN4 0x0b6b0000 ' '\n4 856 src\\VYN4 0x0b6b0000 ' '\n");
    EXPECT_EQ(log().size(), 3u);
}

TEST_F(LogTest, AbortAnswerAndPollsVersionAndReset) {
    EXPECT_EQ(opChkAbort(), 0);
    setAbort(true);
    EXPECT_EQ(opChkAbort(), 1);
    EXPECT_EQ(opChkAbort(), 1);
    // Polls are counted whatever their answer: one before setAbort(true) and two after it.
    EXPECT_EQ(abortPolls(), 3);
    EXPECT_EQ(mainVersion(-1), 700);
    setVersion(696);
    EXPECT_EQ(mainVersion(-1), 696);
    hostlogMessage(4, 1, "s", 0, " ");
    reset();
    EXPECT_EQ(opChkAbort(), 0);
    // The count restarts at reset(), so the poll on the line above is the one counted here.
    EXPECT_EQ(abortPolls(), 1);
    EXPECT_EQ(mainVersion(-1), 700);
    EXPECT_TRUE(log().empty());
}

// A render command that records what it was sent and renders like an
// operator: field A in, field A back.
struct PreviewRecord {
    int calls = 0;
    ActionMessage message{};
    // What previewTarget returns when it does not render.
    int answer = 0;
    bool renders = false;
    // Holds the result of the inner opPreview call when nest is set.
    int nestedPreview = 0;
    bool nest = false;
} preview;

int previewTarget(const ActionMessage* message) {
    ++preview.calls;
    // The message is copied so that its fields can be checked after opPreview has returned.
    std::memcpy(&preview.message, message, sizeof *message);
    if (preview.nest) preview.nestedPreview = opPreview(0);
    if (preview.renders) {
        // The message's field index is used directly as the index into input 0, so the preview
        // position decides which frame is rendered.
        OpImage* field = opGetField(0, static_cast<int>(message->fieldIndex));
        if (!field) return -1;
        // The sink's answer travels back through opPutField and becomes the answer of the render
        // command.
        return opPutField(field);
    }
    return preview.answer;
}

class PreviewTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // The record lives at namespace scope and outlasts a single test, so it is cleared here to
        // keep counts and switches from leaking into the next one.
        preview = PreviewRecord{};
    }
};

TEST_F(PreviewTest, WithoutTargetThePreviewFails) {
    EXPECT_EQ(opPreview(0), -1);
    // A preview that fails for want of a target still counts as a call.
    EXPECT_EQ(previewCalls(), 1);
}

TEST_F(PreviewTest, RendersOneFieldWithThePreviewFlagPositionAndScale) {
    setPreviewTarget(previewTarget, 1, 4);
    ASSERT_EQ(opPreview(0), 0);
    ASSERT_EQ(preview.calls, 1);
    const ActionMessage& m = preview.message;
    EXPECT_EQ(m.command, COMMAND_RENDER);
    EXPECT_EQ(m.subCommand, 0);
    EXPECT_EQ(m.flags, ACTION_FLAG_PREVIEW);
    EXPECT_EQ(m.fieldCount, 3u); // the middle of a three-field transition
    EXPECT_EQ(m.fieldIndex, 1u);
    EXPECT_EQ(m.scaleNumerator, 1);
    EXPECT_EQ(m.scaleDenominator, 4);

    // The arguments are the field count and a zero-based index, so 49 is the last of 50 fields.
    setPreviewPosition(50, 49);
    ASSERT_EQ(opPreview(0), 0);
    EXPECT_EQ(preview.message.fieldCount, 50u);
    EXPECT_EQ(preview.message.fieldIndex, 49u);
}

TEST_F(PreviewTest, ResultIsMinusOneOnlyWhenTheRenderCommandFails) {
    setPreviewTarget(previewTarget, 1, 2);
    // Just -1 from the target counts as failure; other values, even the negative -2, are turned
    // into 0.
    const struct { int answer, result; } cases[] = {{0, 0}, {-1, -1}, {5, 0}, {-2, 0}};
    for (const auto& c : cases) {
        preview.answer = c.answer;
        EXPECT_EQ(opPreview(0), c.result) << c.answer;
    }
}

TEST_F(PreviewTest, FieldsOfAPreviewGoToThePreviewSinkNotTheFieldSink) {
    setClip(0, labelledClip(3, 4, 2), ImageLayout{1, 1, 1, 1});
    setPreviewTarget(previewTarget, 1, 2);
    preview.renders = true;
    int fields = 0, previews = 0;
    Picture seen;
    // Returning the incremented counter makes the first field delivered here answer 1, which the
    // last check relies on.
    setFieldSink([&](const Picture&) { return ++fields; });
    setPreviewSink([&](const Picture& picture) {
        seen = picture;
        ++previews;
        return -1; // a preview sink that refuses: the preview fails
    });
    EXPECT_EQ(opPreview(0), -1);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(fields, 0);
    EXPECT_EQ(fieldsPut(), 0);
    EXPECT_EQ(seen.pixels, labelledPicture(4, 2, 1).pixels); // frame 1: the preview position
    // The image is released although the sink refused the picture.
    EXPECT_EQ(liveImages(), 0);

    setPreviewSink(nullptr);
    EXPECT_EQ(opPreview(0), 0);
    OpImage* field = opGetField(0, 0);
    // The answer 1 also shows that the preview without a sink, just above, did not fall back to
    // the field sink.
    EXPECT_EQ(opPutField(field), 1); // outside a preview: the field sink
}

TEST_F(PreviewTest, APreviewAskedForWhileOneRunsFails) {
    setPreviewTarget(previewTarget, 1, 2);
    preview.nest = true;
    // The outer preview succeeds because its target ignores the inner failure. The inner call is
    // turned away before it reaches the target, so calls stays at 1.
    EXPECT_EQ(opPreview(0), 0);
    EXPECT_EQ(preview.nestedPreview, -1);
    EXPECT_EQ(preview.calls, 1);
}

} // namespace
} // namespace vyn::testing
