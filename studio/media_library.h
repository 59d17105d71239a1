// media_library.h - the picture and clip files the studio may read.
//
// The person chooses clips and texture pictures on the page by their number
// in this list, never by a path: the only files the studio opens are the
// files given on the command line and the PNG and Y4M files directly inside
// the folders given there. A folder's entries are taken when they are
// regular files whose real path (links resolved) still lies in that folder.
#pragma once

#include <string>
#include <vector>

namespace vyn::studio {

struct MediaFile {
    std::string name;     // shown on the page: the file name
    std::string path;     // the real path
    bool picture = false; // a PNG (a texture picture may be one), else a Y4M clip
};

class MediaLibrary {
public:
    MediaLibrary() = default;
    // Throws std::runtime_error naming a file or folder that cannot be used.
    MediaLibrary(const std::vector<std::string>& files, const std::vector<std::string>& folders);

    const std::vector<MediaFile>& files() const { return files_; }
    // The file of number `index`, or null.
    const MediaFile* at(long long index) const;
    // The number of the file at `path` (real path), or -1.
    int indexOf(const std::string& path) const;

private:
    void add(const std::string& path);
    std::vector<MediaFile> files_;
};

// Whether a name ends in ".png" or ".y4m" in any letter case.
bool isMediaName(const std::string& name);

} // namespace vyn::studio
