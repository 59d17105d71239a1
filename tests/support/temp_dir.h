// temp_dir.h - a directory of its own for one test, removed with everything
// in it when the test ends.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vyn::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `relative` inside the directory.
    std::string file(const std::string& relative) const;
    std::string operator/(const std::string& relative) const { return file(relative); }
    // Names of the entries in the directory (or in `relative` inside it), sorted.
    std::vector<std::string> entries(const std::string& relative = "") const;
    // Creates a directory (and its parents) inside; returns its path.
    std::string makeDirectory(const std::string& relative) const;
    // Writes `bytes` to `relative` (parents created); returns its path.
    std::string write(const std::string& relative, std::span<const uint8_t> bytes) const;

private:
    std::filesystem::path path_;
};

} // namespace vyn::testing
