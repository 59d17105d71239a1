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

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vyn::files {

enum class ReadStatus {
    ok,
    cannotOpen, // the file does not exist or may not be opened
    notRegular, // a directory or any other kind of file
    tooLarge,   // more than `limit` bytes
    readError,  // reading failed part way
};

namespace detail {

// Reads at most `limit` bytes of the regular file at `path`; with
// `refuseLarger` a file holding more is refused, without it the rest is left
// unread.
inline ReadStatus readFile(const std::string& path, uint64_t limit, bool refuseLarger, std::vector<uint8_t>& out,
                           int* errorNumber) {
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
        const std::size_t wanted = refuseLarger
                                       ? sizeof block
                                       : static_cast<std::size_t>(std::min<uint64_t>(sizeof block, limit - out.size()));
        const std::size_t got = wanted == 0 ? 0 : std::fread(block, 1, wanted, file);
        if (out.size() + got > limit) {
            status = ReadStatus::tooLarge;
            break;
        }
        out.insert(out.end(), block, block + got);
        if (got < wanted || wanted == 0) {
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

} // namespace detail

// Reads the file at `path` into `out` (cleared first; left empty on failure).
// `errorNumber`, when given, receives errno of a failed open or read.
inline ReadStatus readWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& out,
                                int* errorNumber = nullptr) {
    return detail::readFile(path, limit, true, out, errorNumber);
}

// Reads the first `limit` bytes of the file at `path` (all of a shorter
// one) into `out`; what lies beyond is not read and does not count against
// the file. Otherwise as readWholeFile.
inline ReadStatus readFileStart(const std::string& path, uint64_t limit, std::vector<uint8_t>& out,
                                int* errorNumber = nullptr) {
    return detail::readFile(path, limit, false, out, errorNumber);
}

} // namespace vyn::files
