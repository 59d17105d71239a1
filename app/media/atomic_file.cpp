// atomic_file.cpp - temporary-and-rename output, directory creation, whole-file reads.
#include "app/media/atomic_file.h"

#include "files/whole_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyn::app::media {

namespace {

// Gives output files that replace their target in one step: bytes go to a hidden temporary beside
// the target, which is renamed onto it at the end. The order is open, write as often as needed,
// then commit; a failed write leaves the stream open, and discard, which the destructor also runs,
// cleans up. Standard output and character devices share the same stream but have no temporary.
// The folder helpers make one missing level and can take it back, and the whole-file read turns a
// status into a message.
std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // A bare name lies in the current directory, and "/name" in the root, where cutting at the
    // slash would leave an empty string.
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Has to be called before any other library call can change errno.
std::string errnoText() { return std::strerror(errno); }

} // namespace

bool AtomicFile::open(const std::string& path, std::string& why) {
    // Drops an output still in progress, so one object can be opened again.
    discard();
    path_ = path;
    if (path == "-") {
        stream_ = stdout;
        toStdout_ = true;
        return true;
    }
    if (path.empty() || path.back() == '/') {
        why = "'" + path + "' is not a file name";
        return false;
    }
    struct stat st {};
    // Kept for later: it also decides whether the new file takes over the old one's permission
    // bits.
    const bool replacing = ::stat(path.c_str(), &st) == 0;
    if (replacing && S_ISDIR(st.st_mode)) {
        why = "'" + path + "' is a directory";
        return false;
    }
    // Settled before a temporary is made, since a rename would put a regular file in the device's
    // place.
    if (isCharacterDevice(path)) {
        // A sink such as /dev/null: written in place, nothing to rename.
        stream_ = std::fopen(path.c_str(), "wb");
        if (!stream_) {
            why = "cannot open '" + path + "': " + errnoText();
            return false;
        }
        toDevice_ = true;
        return true;
    }
    // "out/a.png" becomes "out/.a.png.partial-XXXXXX". It shares the target's directory because
    // rename cannot cross file systems.
    std::string pattern = directoryOf(path) + "/." + baseNameOf(path) + ".partial-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        why = "cannot create '" + path + "': " + errnoText();
        return false;
    }
    // mkstemp makes the file private: a file that replaces another keeps
    // that one's permission bits, a new one gets the usual ones.
    if (replacing && S_ISREG(st.st_mode)) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        // The mask can only be read by setting it, hence the second call that puts it back. A mask
        // of 022 turns 0666 into 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        // The message is built first, because close and unlink may change errno.
        why = "cannot create '" + path + "': " + errnoText();
        ::close(fd);
        ::unlink(name.data());
        return false;
    }
    // From here on a non-empty temporary_ means there is a file for commit or discard to deal
    // with.
    temporary_ = name.data();
    return true;
}

bool AtomicFile::write(const void* data, size_t size, std::string& why) {
    if (!stream_) {
        why = "output is not open";
        return false;
    }
    // An empty output skips fwrite, as the data pointer of an empty vector may be null; commit
    // then yields an empty file.
    if (size != 0 && std::fwrite(data, 1, size, stream_) != size) {
        why = "cannot write '" + path_ + "': " + errnoText();
        return false;
    }
    return true;
}

bool AtomicFile::commit(std::string& why) {
    if (!stream_) {
        why = "output is not open";
        return false;
    }
    // Standard output is flushed but not closed: it belongs to the process, which may still print.
    if (toStdout_) {
        const bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
        stream_ = nullptr;
        toStdout_ = false;
        if (!ok) why = "cannot write standard output: " + errnoText();
        return ok;
    }
    // Buffered bytes may reach the disk only now, so a full disk can show up here. The close runs
    // even after a failed flush, which frees the descriptor.
    const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (toDevice_) {
        toDevice_ = false;
        if (!written || !closed) why = "cannot write '" + path_ + "': " + errnoText();
        return written && closed;
    }
    if (!written || !closed) {
        why = "cannot write '" + path_ + "': " + errnoText();
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    // Up to this call the target still holds its old content, and a failure keeps it so.
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        why = "cannot create '" + path_ + "': " + errnoText();
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    return true;
}

// Harmless to call twice, or after commit, which leaves no stream and no temporary behind.
void AtomicFile::discard() {
    if (toStdout_) {
        std::fflush(stdout);
        stream_ = nullptr;
        toStdout_ = false;
        return;
    }
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    toDevice_ = false;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

// The first step to fail supplies `why` and skips the rest; the destructor then removes the
// temporary.
bool writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, std::string& why) {
    AtomicFile file;
    return file.open(path, why) && file.write(bytes.data(), bytes.size(), why) && file.commit(why);
}

bool isCharacterDevice(const std::string& path) {
    struct stat st {};
    return path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool makeParentDirectories(const std::string& path, std::vector<std::string>& created, std::string& why) {
    if (path == "-") return true;
    const std::string parent = directoryOf(path);
    struct stat st {};
    // A folder that already exists is not added to `created`, so it is not up for removal later.
    if (::stat(parent.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        why = "'" + parent + "' is not a directory";
        return false;
    }
    // Only the output's own folder is made, and only inside one that exists:
    // a mistyped path must not grow a tree of folders.
    const std::string above = directoryOf(parent);
    // For "out/a/b.png" the parent is "out/a", and "out" must already exist.
    if (::stat(above.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "cannot create '" + parent + "': '" + above + "' is not an existing directory";
        return false;
    }
    if (::mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) {
        why = "cannot create directory '" + parent + "': " + errnoText();
        return false;
    }
    created.push_back(parent);
    return true;
}

void removeCreatedDirectories(std::vector<std::string>& created) {
    // Backwards, so that an inner folder goes before the one around it. rmdir refuses a folder
    // with anything in it, and that result is ignored.
    for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir(it->c_str());
    created.clear();
}

// Uses the error number the reader hands back rather than errno, which may have changed since.
// `why` is left alone on success.
bool readWholeFile(const std::string& path, uint64_t limit, std::vector<unsigned char>& out, std::string& why) {
    int error = 0;
    switch (files::readWholeFile(path, limit, out, &error)) {
    case files::ReadStatus::ok: return true;
    case files::ReadStatus::cannotOpen: why = "cannot open '" + path + "': " + std::strerror(error); break;
    case files::ReadStatus::notRegular: why = "'" + path + "' is not a regular file"; break;
    case files::ReadStatus::tooLarge: why = "'" + path + "' is too large"; break;
    case files::ReadStatus::readError: why = "cannot read '" + path + "': " + std::strerror(error); break;
    }
    return false;
}

} // namespace vyn::app::media
