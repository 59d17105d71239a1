/*
 * Gives each TempDir object its own directory under the system's temporary path: the constructor
 * makes it, the other methods resolve names against path_, and the destructor deletes the tree.
 * Names should be relative, because joining an absolute one to path_ would discard path_.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace vyn::testing {

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "vyn-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Taking an error code keeps remove_all from throwing file system errors out of a destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::string TempDir::file(const std::string& relative) const { return (path_ / relative).string(); }

std::vector<std::string> TempDir::entries(const std::string& relative) const {
    std::vector<std::string> names;
    std::error_code ignored;
    // A directory that cannot be opened yields the end iterator, hence an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(path_ / relative, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string TempDir::makeDirectory(const std::string& relative) const {
    std::filesystem::create_directories(path_ / relative);
    return file(relative);
}

std::string TempDir::write(const std::string& relative, std::span<const uint8_t> bytes) const {
    const std::filesystem::path target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + target.string());
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write; it also
    // flushes, so a full disk may only show here.
    if (std::fclose(out) != 0 || !written) throw std::runtime_error("cannot write " + target.string());
    return target.string();
}

} // namespace vyn::testing
