// atomic_file.h - output files that appear whole or not at all.
//
// An AtomicFile writes to a temporary name in the target's own directory and
// renames it over the target only when commit() succeeds (a file it replaces
// passes its permission bits on to the new one); a file that is
// discarded, or destroyed without a commit, removes its temporary and leaves
// the target as it was. The name "-" stands for standard output, and a
// character device (/dev/null) for itself; both are written directly
// (nothing can be taken back there).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vyn::app::media {

class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile() { discard(); }

    // Creates the temporary next to `path`. False (with the reason) when it
    // cannot be created.
    bool open(const std::string& path, std::string& why);
    bool isOpen() const { return stream_ != nullptr; }
    std::FILE* stream() const { return stream_; }
    const std::string& path() const { return path_; }

    // Writes all bytes; false on a write error.
    bool write(const void* data, size_t size, std::string& why);

    // Flushes, closes and renames the temporary onto the target.
    bool commit(std::string& why);

    // Closes and removes the temporary; the target is untouched.
    void discard();

private:
    std::FILE* stream_ = nullptr;
    bool toStdout_ = false;
    bool toDevice_ = false; // a character device, written in place
    std::string path_;
    std::string temporary_;
};

// Writes `bytes` to `path` atomically.
bool writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, std::string& why);

// Creates the folder `path` is in when it is missing and the folder above it
// exists (one level, never a chain of them), and appends it to `created`.
// False (with the reason) when the folder cannot be made or is not one.
bool makeParentDirectories(const std::string& path, std::vector<std::string>& created, std::string& why);

// A character device such as /dev/null, written in place as a sink.
bool isCharacterDevice(const std::string& path);

// Removes the directories of `created` innermost first, as far as they are
// empty, and clears the list.
void removeCreatedDirectories(std::vector<std::string>& created);

// Reads a whole file of at most `limit` bytes.
bool readWholeFile(const std::string& path, uint64_t limit, std::vector<unsigned char>& out, std::string& why);

} // namespace vyn::app::media
