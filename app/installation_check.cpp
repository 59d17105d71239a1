// installation_check.cpp - the scene and object files of a tree, read as the
// operators read them.
#include "app/installation_check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

#include "engine/scene/scene_files.h"
#include "files/whole_file.h"

namespace vyn::app {
namespace {

// Finds what the scene loader and the object reader would pass over in silence, and words it as
// problems. The scene file is read once: its raw records are walked for what loading would cut,
// then the same bytes are loaded and the object files named by the loaded entries are tried one by
// one. A scene that cannot be read ends the check with that single problem; otherwise all problems
// gather in one vector, those of the records ahead of those of the objects.
constexpr std::size_t kNameField = 1024;
// Track t starts at 1024 + t * sizeof(Track) within a record, and its first four bytes are the key
// count.
constexpr std::size_t kTrackOffset = 1024;
constexpr uint64_t kLargestSceneRead = 64ull << 20; // far beyond the 100 records ever taken

std::string lowerCase(std::string text) {
    // The cast matters: std::tolower is undefined for the negative values a plain char can hold.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An empty result stands for success. `error` is used only for the two statuses that come with an
// errno value.
std::string readFailure(files::ReadStatus status, int error) {
    switch (status) {
    case files::ReadStatus::ok: return "";
    case files::ReadStatus::cannotOpen: return lowerCase(std::strerror(error));
    case files::ReadStatus::notRegular: return "not a regular file";
    case files::ReadStatus::tooLarge: return "larger than " + std::to_string(kLargestSceneRead >> 20) + " MiB";
    case files::ReadStatus::readError: return "cannot be read: " + lowerCase(std::strerror(error));
    }
    return "cannot be read";
}

int32_t keyCountAt(const uint8_t* record, int track) {
    int32_t count = 0;
    // Copied rather than read through a pointer, since a record in a byte buffer need not be
    // aligned for int32_t.
    std::memcpy(&count, record + kTrackOffset + static_cast<std::size_t>(track) * sizeof(Track), sizeof count);
    return count;
}

// What the records of a scene file hold that the loader cuts or drops.
void checkRecords(const std::string& path, std::span<const uint8_t> file, std::vector<InstallationProblem>& out) {
    if (file.empty()) {
        out.push_back({path, "is empty"});
        return;
    }
    for (int k = 0; k < kEntryCapacity; ++k) {
        const std::size_t start = static_cast<std::size_t>(k) * kSceneRecordSize;
        // The size test comes first so that file[start] stays in bounds. A zero first byte ends
        // the list, and nothing after it is looked at.
        if (start >= file.size() || file[start] == 0) return;
        const std::string entry = "entry " + std::to_string(k + 1);
        // Must precede the name and track reads below, which count on a full record being there.
        if (file.size() - start < static_cast<std::size_t>(kSceneRecordSize)) {
            out.push_back({path, entry + " is cut short: the file ends " + std::to_string(file.size() - start) +
                                     " bytes into its " + std::to_string(kSceneRecordSize) + "-byte record"});
            return;
        }
        // With 40 slots, k = 40 is reported as entry 41, once, and the walk ends there.
        if (k >= kModelSlots) {
            out.push_back({path, "more than " + std::to_string(kModelSlots) + " entries: " + entry +
                                     " and those after it are not read"});
            return;
        }
        const uint8_t* record = file.data() + start;
        // Bounded by the field, so a name without a terminator counts as 1024 and does not run on
        // into the tracks.
        const std::size_t nameLength = strnlen(reinterpret_cast<const char*>(record), kNameField);
        if (nameLength >= static_cast<std::size_t>(kEntryNameSize))
            out.push_back({path, entry + " has a name of " + std::to_string(nameLength) + " characters (at most " +
                                     std::to_string(kEntryNameSize - 1) + " are read)"});
        for (int t = 0; t < kTrackCount; ++t) {
            const int32_t keys = keyCountAt(record, t);
            // Counts of 0 and 30 pass, -1 and 31 are reported. The loop goes on, so one entry can
            // give several problems.
            if (keys < 0 || keys > kMaxKeys)
                out.push_back({path, entry + " has " + std::to_string(keys) + " keys in track " +
                                         std::to_string(t + 1) + " (0.." + std::to_string(kMaxKeys) + " are read)"});
        }
    }
}

// The reader takes an object whose file ends before its form length says,
// with whatever chunks it holds: for the person asking, that file is damaged.
std::string cutShort(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (files::readWholeFile(path, static_cast<uint64_t>(kMaxObjectFileSize), bytes) != files::ReadStatus::ok ||
        bytes.size() < 8)
        return "";
    // Bytes 4 to 7 are a big-endian signed length. 00 00 01 00 gives 256; in a 200-byte file only
    // 192 bytes follow the first eight, so it is reported. A negative length never exceeds what is
    // held and gives no reason.
    const int64_t form = static_cast<int32_t>((uint32_t{bytes[4]} << 24) | (uint32_t{bytes[5]} << 16) |
                                              (uint32_t{bytes[6]} << 8) | uint32_t{bytes[7]});
    const int64_t held = static_cast<int64_t>(bytes.size()) - 8;
    if (form <= held) return "";
    return "cut short: its form length is " + std::to_string(form) + " bytes, the file holds " + std::to_string(held);
}

} // namespace

// `number` counts from 0 and the files from 01: 0 gives "01.sce", 9 gives "10.sce", 98 gives
// "99.sce". Any other number, or a text without "01.sce", leaves the text as it is.
std::string sceneFilePath(const std::string& hostHome, const OperatorVariant& variant, int number) {
    std::string text = variant.sceneText;
    const auto digits = text.find("01.sce");
    if (digits != std::string::npos && number >= 0 && number < 99) {
        text[digits] = static_cast<char>('0' + (number + 1) / 10);
        text[digits + 1] = static_cast<char>('0' + (number + 1) % 10);
    }
    return hostHome + text;
}

std::string objectsDirectory(const std::string& hostHome) { return hostHome + "/programs/vyn/objects"; }

// Asks for one byte only: enough to learn whether the file opens and reads, without judging its
// records.
std::string sceneLoadFailure(const std::string& path) {
    std::vector<uint8_t> bytes;
    int error = 0;
    const files::ReadStatus status = files::readFileStart(path, 1, bytes, &error);
    return readFailure(status, error);
}

std::vector<InstallationProblem> checkSceneFile(const std::string& scenePath, const std::string& objectsPath) {
    std::vector<InstallationProblem> problems;
    std::vector<uint8_t> bytes;
    int error = 0;
    const files::ReadStatus read = files::readFileStart(scenePath, kSceneFileBufferSize, bytes, &error);
    if (read != files::ReadStatus::ok) {
        problems.push_back({scenePath, readFailure(read, error)});
        return problems;
    }
    checkRecords(scenePath, bytes, problems);

    // The objects, by the loader's own path rule and reader.
    Scene scene;
    loadSceneBytes(scene, bytes, nullptr);
    for (int i = 0; i < kModelSlots && scene.entries[i].name[0] != '\0'; ++i) {
        const SceneEntry& entry = scene.entries[i];
        if (isPlaceholder(entry)) continue;
        std::size_t nameStart = 0;
        std::string path = objectFilePath(objectsPath.c_str(), entry.name, nameStart);
        Model model;
        // The reader gets a writable path; whatever spelling it leaves there is the one cutShort
        // opens and the problem names.
        const ObjectStatus status = readObjectFile(path.data(), nameStart, model);
        clearModel(model);
        std::string reason = status == ObjectStatus::ok ? cutShort(path) : describe(status);
        if (reason.empty()) continue;
        if (status == ObjectStatus::cannotOpen) {
            std::vector<uint8_t> ignored;
            int error = 0;
            // ObjectStatus carries no errno, so the file is opened once more just to learn it. If
            // it opens this time, the reason stays without a suffix.
            if (files::readFileStart(path, 0, ignored, &error) == files::ReadStatus::cannotOpen)
                reason += ": " + lowerCase(std::strerror(error));
        }
        problems.push_back(
            {path, reason + " (entry " + std::to_string(i + 1) + " \"" + entry.name + "\" of " + scenePath + ")"});
    }
    releaseScene(scene);
    return problems;
}

} // namespace vyn::app
