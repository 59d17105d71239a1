// The settings archive of each operator: save then load, the file's size,
// longer and shorter files, delete, replacing a saved file, the requesters'
// records, and every way the dialogue ends without a change.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/settings_archive.h"
#include "tests/panels/panel_fixture.h"

namespace vyn::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test an operator whose archive directory already exists, and runs the dialogue with
// answers queued in advance. The tests then judge the outcome by the files on disk and the bytes
// of the settings block.
class ArchiveTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        // The directory has to be created through the operator before a test starts, because
        // several tests write files into it directly.
        EXPECT_EQ(command(COMMAND_CREATE_DIRECTORY), 0);
        // The archive directory ends in a slash, so the tests append a file name without adding
        // one.
        directory = home.string() + op().archiveDirectory;
        ASSERT_TRUE(fs::is_directory(directory));
    }

    // One archive dialogue: the action, then the file the user picks.
    void choose(uint32_t action, const std::string& path, int fileResult = 0, uint32_t status = 1) {
        // Both answers are queued before the command, because archive() runs the whole dialogue in
        // one call. The default result 0 and status 1 stand for a file that was picked.
        gui.queueArchive({0, action});
        gui.queueFile({fileResult, status, path});
        // The command returns 0 even when the save or load fails, so a test has to look at the
        // file or the block to learn what happened.
        EXPECT_EQ(archive(), 0);
    }

    static std::vector<unsigned char> readAll(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static void writeAll(const fs::path& path, const std::vector<unsigned char>& bytes) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next step reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    std::vector<std::string> filesInDirectory() const {
        std::vector<std::string> names;
        // A directory is listed in no fixed order. The comparisons in these tests expect a single
        // name, so a test with more would have to sort first.
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
        return names;
    }

    std::string directory;
};

TEST_F(ArchiveTest, SaveThenLoadRestoresEveryByteInAFileOfTheBlocksSize) {
    const std::vector<unsigned char> saved = patternBlock(3);
    setBlock(saved);
    choose(ARCHIVE_ACTION_SAVE, directory + "night");
    EXPECT_EQ(fs::file_size(directory + "night"), op().settings.blockSize);
    EXPECT_EQ(readAll(directory + "night"), saved);
    EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"night"}) << "no temporary file left behind";

    // A different pattern goes in before the load, so the saved bytes can come back only from the
    // file.
    setBlock(patternBlock(4));
    choose(ARCHIVE_ACTION_LOAD, directory + "night");
    EXPECT_EQ(block(), saved);
}

TEST_F(ArchiveTest, RecordsOfTheRequesters) {
    choose(ARCHIVE_ACTION_SAVE, directory + "a");
    choose(ARCHIVE_ACTION_LOAD, directory + "a");
    choose(ARCHIVE_ACTION_DELETE, directory + "a");
    const auto archives = gui.callsNamed("hreqArchivesRequest");
    ASSERT_EQ(archives.size(), 3u);
    EXPECT_EQ(archives[0].args, std::vector<std::string>{"\"Settings archive\""});
    const auto files = gui.callsNamed("hreqFileRequest");
    ASSERT_EQ(files.size(), 3u);
    const std::string quoted = "\"" + directory + "\"";
    // The fourth argument follows the action: 2 for save, 1 for load and 3 for delete. The 256 is
    // the size of the path buffer.
    EXPECT_EQ(files[0].args, (std::vector<std::string>{"0", quoted, "0", "2", "256", "1024", "0"}));
    EXPECT_EQ(files[1].args, (std::vector<std::string>{"0", quoted, "0", "1", "256", "1024", "0"}));
    EXPECT_EQ(files[2].args, (std::vector<std::string>{"0", quoted, "0", "3", "256", "1024", "0"}));
    EXPECT_EQ(gui.callNames().front(), "resLoadStrings");
    EXPECT_EQ(gui.callNames().back(), "resFreeStrings");
}

TEST_F(ArchiveTest, LongerFileLoadsItsFirstBlockShorterFileIsRefused) {
    std::vector<unsigned char> longer = patternBlock(5);
    // The copy is taken before the seven extra bytes are added, so it holds exactly what a load of
    // the longer file must bring in.
    const std::vector<unsigned char> expected = longer;
    longer.insert(longer.end(), {1, 2, 3, 4, 5, 6, 7});
    writeAll(directory + "longer", longer);
    choose(ARCHIVE_ACTION_LOAD, directory + "longer");
    EXPECT_EQ(block(), expected);

    // The sizes are empty, a single byte, and one byte short of the block, which is 39 for a block
    // of 40.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{op().settings.blockSize - 1}}) {
        SCOPED_TRACE(size);
        // Seed 6 differs from seed 5 in every byte, so even a partial load would show: the first
        // byte would turn from 60 to 71.
        std::vector<unsigned char> shorter = patternBlock(6);
        shorter.resize(size);
        writeAll(directory + "shorter", shorter);
        choose(ARCHIVE_ACTION_LOAD, directory + "shorter");
        EXPECT_EQ(block(), expected);
    }
}

TEST_F(ArchiveTest, DeleteRemovesTheFileAndLeavesTheSettings) {
    writeAll(directory + "old", patternBlock(7));
    // The second file shows that the delete removes the chosen file and not the whole directory.
    writeAll(directory + "kept", patternBlock(8));
    const std::vector<unsigned char> before = block();
    choose(ARCHIVE_ACTION_DELETE, directory + "old");
    EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"kept"});
    EXPECT_EQ(block(), before);
}

TEST_F(ArchiveTest, SaveReplacesAnOldFileAndAFailedSaveKeepsIt) {
    writeAll(directory + "preset", patternBlock(9));
    const std::vector<unsigned char> current = patternBlock(10);
    setBlock(current);
    choose(ARCHIVE_ACTION_SAVE, directory + "preset");
    EXPECT_EQ(readAll(directory + "preset"), current);

    // The temporary file cannot be written where a directory of its name
    // stands: the old file stays whole and nothing else is left.
    fs::create_directory(directory + ".preset.saving");
    setBlock(patternBlock(11));
    choose(ARCHIVE_ACTION_SAVE, directory + "preset");
    EXPECT_EQ(readAll(directory + "preset"), current);
    // The test put this directory there itself and must remove it, or it would appear in the
    // listing that follows.
    fs::remove(directory + ".preset.saving");
    EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"preset"});

    // A save into a directory that does not exist writes nothing.
    choose(ARCHIVE_ACTION_SAVE, directory + "missing/preset");
    // A save does not create the directories missing from its path.
    EXPECT_FALSE(fs::exists(directory + "missing"));
}

TEST_F(ArchiveTest, DialoguesThatEndWithoutAChoiceChangeNothing) {
    writeAll(directory + "preset", patternBlock(12));
    const std::vector<unsigned char> before = block();
    for (const uint32_t action : {ARCHIVE_ACTION_LOAD, ARCHIVE_ACTION_SAVE, ARCHIVE_ACTION_DELETE}) {
        SCOPED_TRACE(action);
        // The archives requester did not run.
        const std::size_t asked = gui.callsNamed("hreqFileRequest").size();
        // A result of -1 from the first requester must end the dialogue, so the count of file
        // requests stays where it was.
        gui.queueArchive({-1, action});
        EXPECT_EQ(archive(), 0);
        EXPECT_EQ(gui.callsNamed("hreqFileRequest").size(), asked);
        // The file requester did not run, or ran without a choice.
        choose(action, directory + "preset", -1, 1);
        // Status 1 is the one that counts as a choice; with 0 or 2 the path must be ignored
        // although it names a real file.
        choose(action, directory + "preset", 0, 0);
        choose(action, directory + "preset", 0, 2);
        // An empty path.
        choose(action, "", 0, 1);
    }
    // Actions the dialogue does not know.
    for (const uint32_t action : {0u, 3u, 7u, 0xFFFFFFFFu}) choose(action, directory + "preset");
    EXPECT_EQ(block(), before);
    EXPECT_EQ(readAll(directory + "preset"), patternBlock(12));
    EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"preset"});
    // Each of the three known actions reaches the file requester four times, which makes 12.
    EXPECT_EQ(gui.callsNamed("hreqFileRequest").size(), 12u) << "unknown actions ask for no file";
}

TEST_F(ArchiveTest, WithoutAUsableInstallationDirectoryNoRequesterIsShown) {
    writeAll(directory + "preset", patternBlock(13));
    const std::vector<unsigned char> before = block();
    // One slash and kArchiveDirectorySize letters are already longer than that size before the
    // operator's own directory is added.
    const std::string longHome = "/" + std::string(frame::kArchiveDirectorySize, 'h');
    // The cast gives the list one element type, const char*, which it could not deduce from a bare
    // nullptr beside the strings.
    for (const char* value : {static_cast<const char*>(nullptr), "", longHome.c_str()}) {
        // Null stands for a variable that is not set at all, which is a different case from one
        // set to an empty text.
        if (value) setenv("HOSTHOME", value, 1);
        else unsetenv("HOSTHOME");
        gui.queueArchive({0, ARCHIVE_ACTION_LOAD});
        // The queued answers would load the preset if the dialogue went ahead, and the block would
        // then change.
        gui.queueFile({0, 1, directory + "preset"});
        EXPECT_EQ(archive(), 0);
        // Not even the strings may be loaded. The list of calls builds up over the three passes,
        // so it has to be empty after each.
        EXPECT_TRUE(gui.calls().empty());
        EXPECT_EQ(block(), before);
    }
    // Puts the fixture's own home directory back before the teardown runs.
    setenv("HOSTHOME", home.c_str(), 1);
}

TEST_F(ArchiveTest, PathThatFillsTheWholeBufferIsCutNotOverrun) {
    // The host fills the 256-byte buffer; a longer answer arrives cut to 255
    // characters, and that is the file written.
    setBlock(patternBlock(14));
    choose(ARCHIVE_ACTION_SAVE, directory + std::string(400, 'x'));
    // The directory counts towards the 255 characters: with a directory of 40 characters, 215 of
    // the 400 letters remain.
    const std::string cut(255 - directory.size(), 'x');
    EXPECT_EQ(filesInDirectory(), std::vector<std::string>{cut});
    EXPECT_EQ(readAll(directory + cut), patternBlock(14));
}

} // namespace
} // namespace vyn::testing
