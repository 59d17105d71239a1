// Whole-file reading: what is read, what is refused and why.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/whole_file.h"
#include "tests/support/temp_dir.h"

namespace vyn::testing {
namespace {

using files::ReadStatus;

TEST(WholeFile, ReadsUpToTheLimitAndRefusesWhatIsNotARegularFile) {
    TempDir dir;
    const std::vector<uint8_t> bytes(70000, 0x5A); // more than one read block
    dir.write("data.bin", bytes);
    dir.write("empty.bin", {});
    dir.makeDirectory("folder");
    // The pipe never gets a writer, so an ordinary blocking open for reading would hang the test
    // here instead of failing it.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);

    const struct {
        const char* name;
        uint64_t limit;
        ReadStatus status;
        std::size_t size;
    } cases[] = {
        {"data.bin", 70000, ReadStatus::ok, 70000},   // exactly the limit
        {"data.bin", 69999, ReadStatus::tooLarge, 0}, // one byte over
        {"data.bin", 65536, ReadStatus::tooLarge, 0}, // over by less than a block
        {"empty.bin", 0, ReadStatus::ok, 0},
        {"missing.bin", 100, ReadStatus::cannotOpen, 0},
        {"folder", 100, ReadStatus::notRegular, 0},
        {"fifo", 100, ReadStatus::notRegular, 0}, // refused without waiting for a writer
    };
    for (const auto& c : cases) {
        // Three stale bytes go in first, so the expected size of 0 shows that a refused read
        // empties the vector rather than leaving the old content behind.
        std::vector<uint8_t> out{1, 2, 3};
        EXPECT_EQ(files::readWholeFile(dir.file(c.name), c.limit, out), c.status) << c.name << " " << c.limit;
        EXPECT_EQ(out.size(), c.size) << c.name << " " << c.limit;
        if (c.status == ReadStatus::ok) {
            EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.size));
        }
    }
}

// The start of a file: a larger file is not refused, its rest is not read.
TEST(WholeFile, StartOfAFileIsReadWithoutRefusingTheRest) {
    TempDir dir;
    std::vector<uint8_t> bytes(150000);
    // Multiplying by 7 makes neighbouring bytes differ, and the pattern repeats only after 256
    // bytes: byte 37 is 259 mod 256 = 3. A block read twice or put down at a wrong offset shows up
    // unless the shift is a multiple of 256.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    dir.write("data.bin", bytes);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    dir.makeDirectory("folder");
    // The limit cuts instead of refusing: 969600 yields the 150000 bytes there are, 70000 yields
    // the first 70000, and 0 is a success with nothing read.
    const struct {
        const char* name;
        uint64_t limit;
        ReadStatus status;
        std::size_t size;
    } cases[] = {
        {"data.bin", 150000, ReadStatus::ok, 150000}, {"data.bin", 969600, ReadStatus::ok, 150000},
        {"data.bin", 70000, ReadStatus::ok, 70000},   {"data.bin", 0, ReadStatus::ok, 0},
        {"fifo", 100, ReadStatus::notRegular, 0},     {"folder", 100, ReadStatus::notRegular, 0},
        {"missing", 100, ReadStatus::cannotOpen, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out{1, 2, 3};
        EXPECT_EQ(files::readFileStart(dir.file(c.name), c.limit, out), c.status) << c.name << " " << c.limit;
        // Refused cases carry size 0, so this one comparison also demands an empty vector from
        // them.
        EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.size)))
            << c.name << " " << c.limit;
    }
}

TEST(WholeFile, ReportsTheErrorOfAFailedOpen) {
    TempDir dir;
    std::vector<uint8_t> out;
    // Starting from 0, the ENOENT below can only have been stored by the call itself.
    int error = 0;
    EXPECT_EQ(files::readWholeFile(dir.file("none"), 10, out, &error), ReadStatus::cannotOpen);
    EXPECT_EQ(error, ENOENT);
}

} // namespace
} // namespace vyn::testing
