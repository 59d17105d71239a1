// What each built operator library shows the host: exactly three exported
// functions, and a tag list with the records of its operator.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "host/operator.h"
#include "tests/frame/action_message.h"

namespace {

// Appending char('0' + n) adds one digit character, so n must be from 0 to 9; 3 gives a path
// ending in /libvyn3.so.
std::string libraryPath(int n) { return std::string(VYN_OPERATOR_DIR) + "/libvyn" + char('0' + n) + ".so"; }

// Lets nm list the symbols and keeps the third column of each line. The result is a set, so the
// order in which nm prints does not matter. If the pipe cannot be opened the set is empty, and the
// comparison in the caller fails.
std::set<std::string> definedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // The widths in the sscanf format are one less than these array sizes, which leaves room
        // for the terminating zero. A change to one needs a change to the other.
        char address[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
    }
    // pclose both ends the pipe and returns the exit status of the command, so a missing nm or an
    // unreadable library is reported here with the command line.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

class Library : public ::testing::TestWithParam<int> {};

TEST_P(Library, ExportsExactlyTheThreeBoundaryFunctions) {
    // Whole sets are compared, so an extra export fails the test just as a missing one does. The
    // names are unmangled, so the functions need C linkage to match.
    const std::set<std::string> expected = {"GetOperatorInfo", "OperatorAction", "strupr"};
    EXPECT_EQ(definedDynamicSymbols(libraryPath(GetParam())), expected);
}

// Owns one opened library for as long as the object lives. The three function pointers lead into
// that library, so they must not be used after the destructor has run.
struct Loaded {
    void* handle = nullptr;
    GetOperatorInfoFunction info = nullptr;
    OperatorActionFunction action = nullptr;
    char* (*upper)(char*) = nullptr;

    explicit Loaded(int n) {
        // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps
        // the exports out of the global scope, which matters because all five libraries export the
        // same three names.
        handle = dlopen(libraryPath(n).c_str(), RTLD_NOW | RTLD_LOCAL);
        // On failure the pointers stay null. The tests therefore assert the handle first and print
        // dlerror() as the reason.
        if (handle == nullptr) return;
        info = reinterpret_cast<GetOperatorInfoFunction>(dlsym(handle, "GetOperatorInfo"));
        action = reinterpret_cast<OperatorActionFunction>(dlsym(handle, "OperatorAction"));
        upper = reinterpret_cast<char* (*)(char*)>(dlsym(handle, "strupr"));
    }
    ~Loaded() {
        if (handle) dlclose(handle);
    }
};

struct TagExpectation {
    uint32_t blockSize;
    const char* version;
    uint32_t archiveValue;
    std::array<uint32_t, 5> choices; // 0-terminated
};

// Number 5 is served by the default case, so a number outside 1 to 5 would also get its values.
TagExpectation expectationFor(int n) {
    switch (n) {
    case 1: return {40, "$Id: VYN1 1.0 2015/10/01 00:00:00 $", 0, {191, 192, 298, 0, 0}};
    case 2: return {164, "$Id: VYN2 1.0 2015/10/01 00:00:00 $", 0, {191, 192, 298, 600, 0}};
    case 3: return {164, "$Id: VYN3 1.0 2015/10/02 00:00:00 $", 2, {191, 192, 298, 600, 0}};
    case 4: return {164, "$Id: VYN4 1.0 2015/10/02 00:00:00 $", 0, {191, 192, 298, 600, 0}};
    default: return {160, "$Id: VYN5 1.0 2015/10/02 00:00:00 $", 0, {191, 192, 298, 0, 0}};
    }
}

// A tag carries its record's address as an integer, and this turns it back into a pointer. Nothing
// checks the type, so the caller must name the one that belongs to that tag.
template <typename T>
const T* record(const InfoTag& tag) {
    return reinterpret_cast<const T*>(tag.value);
}

TEST_P(Library, TagListInItsOrderWithTheOperatorsRecords) {
    const int n = GetParam();
    const TagExpectation e = expectationFor(n);
    Loaded lib(n);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const InfoTag* tags = lib.info();
    // The indexes used below are positions in this list, not tag numbers: tags[5] holds
    // INFO_TAG(9) and tags[8] holds INFO_TAG(6).
    const uint32_t order[] = {0, 1, 3, 16, 13, 9, 4, 5, 6, 7};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(tags[i].tag, INFO_TAG(order[i])) << "entry " << i;
    EXPECT_EQ(tags[10].tag, 0u);
    EXPECT_EQ(tags[0].value, 0u);
    EXPECT_EQ(tags[1].value, 0u);
    // The address in the list must be the one dlsym finds, so both ways lead to the same function.
    EXPECT_EQ(tags[2].value, reinterpret_cast<uintptr_t>(lib.action));
    EXPECT_STREQ(record<char>(tags[3]), e.version);
    EXPECT_EQ(tags[4].value, 2u);

    const SettingsEntry* settings = record<SettingsEntry>(tags[5]);
    EXPECT_NE(settings->block, nullptr);
    EXPECT_EQ(settings->size, e.blockSize);
    EXPECT_EQ(settings->zero, 0u);

    const ActionEntry* scenePanel = record<ActionEntry>(tags[6]);
    const ActionEntry* lightingPanel = record<ActionEntry>(tags[7]);
    const ActionEntry* archive = record<ActionEntry>(tags[9]);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::array<uint32_t, 3>{scenePanel->command, scenePanel->titleString, scenePanel->value}),
              (std::array<uint32_t, 3>{4, 110, 2}));
    EXPECT_EQ((std::array<uint32_t, 3>{lightingPanel->command, lightingPanel->titleString, lightingPanel->value}),
              (std::array<uint32_t, 3>{4, 180, 2}));
    EXPECT_EQ((std::array<uint32_t, 3>{archive->command, archive->titleString, archive->value}),
              (std::array<uint32_t, 3>{4, 299, e.archiveValue}));

    const ChoiceEntry* choice = record<ChoiceEntry>(tags[8]);
    EXPECT_EQ(choice->zero, 0u);
    EXPECT_EQ(choice->titleString, 190u);
    EXPECT_EQ(choice->zero4, 0u);
    EXPECT_EQ(choice->current, 0u);
    std::array<uint32_t, 5> choices{};
    // Copying stops once the terminating 0 has been taken, so nothing beyond it is read. Operator
    // 1 yields 191, 192, 298, 0, and the fifth element keeps its initial zero.
    for (int i = 0; i < 5 && (i == 0 || choices[i - 1] != 0); ++i) choices[i] = choice->choices[i];
    EXPECT_EQ(choices, e.choices);
}

// Defaults come back on every call; the texture preferences and the reserved
// words without a default keep what the host put there, as does the current
// smoothing choice.
TEST_P(Library, SecondCallRestoresDefaultsAndKeepsHostData) {
    const int n = GetParam();
    Loaded lib(n);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const InfoTag* tags = lib.info();
    auto* settings = const_cast<SettingsEntry*>(record<SettingsEntry>(tags[5]));
    auto* block = static_cast<unsigned char*>(settings->block);
    // 164 bytes is the largest block among the operators; the copies use settings->size, which may
    // be smaller.
    std::array<unsigned char, 164> before{};
    std::memcpy(before.data(), block, settings->size);
    std::memset(block, 0x5A, settings->size);
    const_cast<ChoiceEntry*>(record<ChoiceEntry>(tags[8]))->current = 2;

    tags = lib.info();
    // The loop reads through the pointers of the first call, so it also relies on the second call
    // leaving the block at the same address.
    for (uint32_t i = 0; i < settings->size; ++i) {
        // Operator 1 keeps word 6 (bytes 24 to 27). Operator 2 keeps word 2 (bytes 8 to 11), and
        // the others keep words 8 and 9 (bytes 32 to 39). All but operator 1 also keep the texture
        // preferences in bytes 48 to 159.
        const bool kept = (n == 1)   ? (i >= 24 && i < 28)
                          : (n == 2) ? ((i >= 8 && i < 12) || (i >= 48 && i < 160))
                                     : (i >= 32 && i < 40) || (i >= 48 && i < 160);
        EXPECT_EQ(block[i], kept ? 0x5A : before[i]) << "byte " << i;
    }
    EXPECT_EQ(record<ChoiceEntry>(tags[8])->current, 2u);
}

TEST_P(Library, StruprUpperCasesInPlaceAndKeepsHighBytes) {
    Loaded lib(GetParam());
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    // In Latin-1, 0xE9 is a small letter with a capital of its own, so a conversion that followed
    // such a locale would change it. The text is a writable array because the conversion happens
    // in place.
    char text[] = "objects/Cube.hlw \xE9\xFF";
    // This compares the pointers, not the characters: the function must return the buffer it was
    // given.
    EXPECT_EQ(lib.upper(text), text);
    EXPECT_STREQ(text, "OBJECTS/CUBE.HLW \xE9\xFF");
}

TEST_P(Library, OtherCommandsDoNothing) {
    Loaded lib(GetParam());
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const InfoTag* tags = lib.info();
    const auto* settings = record<SettingsEntry>(tags[5]);
    std::array<unsigned char, 164> before{};
    std::memcpy(before.data(), settings->block, settings->size);
    for (uint16_t command : {0, 5, 6, 8, 0xFFFF}) {
        const ActionMessage m = vyn::testing::message({.command = command});
        EXPECT_EQ(lib.action(&m), 0) << command;
    }
    for (uint16_t sub : {0, 1, 2, 3, 9}) {
        const ActionMessage m = vyn::testing::message({.command = COMMAND_ACTION, .subCommand = sub});
        EXPECT_EQ(lib.action(&m), 0) << sub;
    }
    const ActionMessage release = vyn::testing::message({.command = COMMAND_RELEASE});
    EXPECT_EQ(lib.action(&release), 0);
    const ActionMessage render = vyn::testing::message({.command = COMMAND_RENDER, .fieldCount = 10});
    // Rendering needs an earlier initialise, so it is the one command here that must answer -1.
    // The release above it succeeds without one.
    EXPECT_EQ(lib.action(&render), -1) << "render without initialise";
    // One comparison at the end covers every command sent above: none of them may have touched the
    // settings.
    EXPECT_EQ(std::memcmp(before.data(), settings->block, settings->size), 0);
}

INSTANTIATE_TEST_SUITE_P(Operators, Library, ::testing::Values(1, 2, 3, 4, 5),
                         [](const auto& info) { return "VYN" + std::to_string(info.param); });

// Five operators in one process each keep their own state and entry points.
TEST(Libraries, FiveLoadedTogetherShareNothing) {
    // All five stay open until the test ends. If each were closed before the next was opened, a
    // later one could be loaded at the same address and distinct addresses would prove nothing.
    std::array<std::unique_ptr<Loaded>, 5> libs;
    std::set<const void*> blocks, actions;
    for (int n = 1; n <= 5; ++n) {
        libs[n - 1] = std::make_unique<Loaded>(n);
        ASSERT_NE(libs[n - 1]->handle, nullptr) << dlerror();
        const InfoTag* tags = libs[n - 1]->info();
        blocks.insert(record<SettingsEntry>(tags[5])->block);
        actions.insert(reinterpret_cast<const void*>(tags[2].value));
        EXPECT_EQ(record<SettingsEntry>(tags[5])->size, expectationFor(n).blockSize);
        EXPECT_STREQ(record<char>(tags[3]), expectationFor(n).version);
    }
    // An address shared by two libraries would enter the set once and leave fewer than five.
    EXPECT_EQ(blocks.size(), 5u);
    EXPECT_EQ(actions.size(), 5u);
}

} // namespace
