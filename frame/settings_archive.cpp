#include "frame/settings_archive.h"

#include <cstdio>
#include <cstring>

#include "frame/installation_paths.h"
#include "frame/module_state.h"
#include "host/hostreq.h"
#include "host/hostres.h"

namespace vyn::frame {
namespace {

constexpr const char* kResourceGroup = "vyn_ops";
constexpr int kArchiveTitle = 299;
// A save first writes "." + the chosen file's name + ".saving" in the same
// directory: a hidden name no archive file of the user's can have.
constexpr const char* kTemporarySuffix = ".saving";

// Module state of the archive command: the directory, the file record and
// its two buffers, and the buffer a file is read into before it becomes the
// settings.
char directory[kArchiveDirectorySize];
char chosenPath[kArchivePathSize];
char secondBuffer[kArchiveSecondSize];
FileRecord fileRecord;
unsigned char readBuffer[kMaxSettingsBlock];

std::size_t blockSize() { return thisOperator().settings.blockSize; }

// The path the user chose in the file requester, or null.
const char* requestArchiveFile(uint32_t mode) {
    chosenPath[0] = '\0';
    fileRecord = FileRecord{};
    fileRecord.directory = directory;
    fileRecord.mode = mode;
    fileRecord.path = chosenPath;
    fileRecord.pathSize = kArchivePathSize;
    fileRecord.second = secondBuffer;
    fileRecord.secondSize = kArchiveSecondSize;
    fileRecord.status = 0;
    if (hreqFileRequest(&fileRecord) != 0 || fileRecord.status != 1) return nullptr;
    chosenPath[kArchivePathSize - 1] = '\0';
    return chosenPath[0] != '\0' ? chosenPath : nullptr;
}

void loadArchive() {
    const char* path = requestArchiveFile(FILE_MODE_LOAD);
    if (!path) return;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return;
    const std::size_t got = std::fread(readBuffer, 1, blockSize(), file);
    std::fclose(file);
    if (got != blockSize()) return; // shorter than the block: refused
    std::memcpy(moduleState().settings, readBuffer, blockSize());
}

void saveArchive() {
    const char* path = requestArchiveFile(FILE_MODE_SAVE);
    if (!path) return;
    const char* slash = std::strrchr(path, '/');
    const int directoryLength = slash ? static_cast<int>(slash - path + 1) : 0;
    char temporary[kArchivePathSize + 16];
    const int length = std::snprintf(temporary, sizeof temporary, "%.*s.%s%s", directoryLength, path,
                                     path + directoryLength, kTemporarySuffix);
    if (length < 0 || length >= static_cast<int>(sizeof temporary)) return;
    std::FILE* file = std::fopen(temporary, "wb");
    if (!file) return;
    const bool written = std::fwrite(moduleState().settings, 1, blockSize(), file) == blockSize();
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    if (!written || !flushed || !closed || std::rename(temporary, path) != 0) std::remove(temporary);
}

void deleteArchive() {
    if (const char* path = requestArchiveFile(FILE_MODE_DELETE)) std::remove(path);
}

} // namespace

void runArchiveCommand() {
    if (!joinInstallationPath(directory, sizeof directory, thisOperator().archiveDirectory)) return;
    void* strings = resLoadStrings(kResourceGroup);
    ArchiveRecord archive{};
    archive.title = resGetString(strings, kArchiveTitle);
    if (hreqArchivesRequest(&archive) == 0) {
        switch (archive.action) {
        case ARCHIVE_ACTION_LOAD: loadArchive(); break;
        case ARCHIVE_ACTION_SAVE: saveArchive(); break;
        case ARCHIVE_ACTION_DELETE: deleteArchive(); break;
        default: break;
        }
    }
    resFreeStrings(strings);
}

} // namespace vyn::frame
