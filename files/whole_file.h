// whole_file.h - reading a whole file into memory, bounded.
//
// Used by every reader of files: the object reader, the host application's
// picture reader and the tools. Only regular files are read (a directory, a
// FIFO or a device never is), and never more than `limit` bytes: a file that
// turns out larger is refused, whatever its size claimed when it was opened.
// Opening never waits: a FIFO without a writer is refused at once.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vyn::files {

enum class ReadStatus {
    ok,
    cannotOpen,  // the file does not exist or may not be opened
    notRegular,  // a directory or any other kind of file
    tooLarge,    // more than `limit` bytes
    readError,   // reading failed part way
};

// Reads the file at `path` into `out` (cleared first; left empty on failure).
// `errorNumber`, when given, receives errno of a failed open or read.
inline ReadStatus readWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& out,
                                int* errorNumber = nullptr) {
    out.clear();
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errorNumber != nullptr) *errorNumber = errno;
        return ReadStatus::cannotOpen;
    }
    struct stat st {};
    if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(descriptor);
        return ReadStatus::notRegular;
    }
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (file == nullptr) {
        if (errorNumber != nullptr) *errorNumber = errno;
        ::close(descriptor);
        return ReadStatus::cannotOpen;
    }
    ReadStatus status = ReadStatus::ok;
    uint8_t block[65536];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        if (out.size() + got > limit) {
            status = ReadStatus::tooLarge;
            break;
        }
        out.insert(out.end(), block, block + got);
        if (got < sizeof block) {
            if (std::ferror(file) != 0) {
                if (errorNumber != nullptr) *errorNumber = errno;
                status = ReadStatus::readError;
            }
            break;
        }
    }
    std::fclose(file);
    if (status != ReadStatus::ok) out.clear();
    return status;
}

} // namespace vyn::files
