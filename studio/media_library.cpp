// media_library.cpp - the files the studio may read.
#include "studio/media_library.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vyn::studio {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 0x7F can be.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether `path` lies inside `folder` (both real paths).
bool inside(const fs::path& path, const fs::path& folder) {
    // Compares whole path components, not characters, so /media/clips2 is not taken to lie inside
    // /media/clips. The folder itself does not count as inside either.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return p != path.end();
}

} // namespace

bool isMediaName(const std::string& name) {
    const std::string l = lower(name);
    return endsWith(l, ".png") || endsWith(l, ".y4m");
}

// Numbers follow the order of adding: the given files first, then each folder's files sorted by
// path. A given file or folder that cannot be used ends the construction, while an unsuitable
// folder entry is just skipped.
MediaLibrary::MediaLibrary(const std::vector<std::string>& files, const std::vector<std::string>& folders) {
    for (const std::string& file : files) {
        std::error_code ec;
        const fs::path real = fs::canonical(file, ec);
        if (ec || !fs::is_regular_file(real, ec)) throw std::runtime_error("no such file: " + file);
        add(real.string());
    }
    for (const std::string& folder : folders) {
        std::error_code ec;
        const fs::path real = fs::canonical(folder, ec);
        if (ec || !fs::is_directory(real, ec)) throw std::runtime_error("no such folder: " + folder);
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(real, ec)) {
            if (!isMediaName(entry.path().filename().string())) continue;
            // A separate error code, so that one broken link skips its entry and does not look
            // like a failure of the listing.
            std::error_code entryError;
            const fs::path target = fs::canonical(entry.path(), entryError);
            if (entryError || !inside(target, real) || !fs::is_regular_file(target, entryError)) continue;
            found.push_back(target.string());
        }
        // When the folder cannot be opened, the loop above runs zero times and the error shows up
        // here.
        if (ec) throw std::runtime_error("cannot list folder " + folder + ": " + ec.message());
        // Directory order is unspecified; sorting makes the numbers repeatable for the same folder
        // contents.
        std::sort(found.begin(), found.end());
        for (const std::string& path : found) add(path);
    }
}

// A path already listed keeps its first number, so a file both given by itself and found in a
// folder appears once.
void MediaLibrary::add(const std::string& path) {
    if (indexOf(path) >= 0) return;
    MediaFile file;
    file.path = path;
    file.name = fs::path(path).filename().string();
    file.picture = endsWith(lower(file.name), ".png");
    files_.push_back(std::move(file));
}

const MediaFile* MediaLibrary::at(long long index) const {
    if (index < 0 || index >= static_cast<long long>(files_.size())) return nullptr;
    return &files_[static_cast<size_t>(index)];
}

int MediaLibrary::indexOf(const std::string& path) const {
    for (size_t i = 0; i < files_.size(); ++i)
        if (files_[i].path == path) return static_cast<int>(i);
    return -1;
}

} // namespace vyn::studio
