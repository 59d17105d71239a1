// settings_archive.h - named copies of the settings block in the operator's
// data directory (HOSTHOME + the variant's archive directory).
//
// An archive file is the whole settings block, byte for byte, nothing else.
// The host's archives requester asks what to do (load, save, delete), its
// file requester which file. Loading takes the first block-size bytes of a
// file and refuses a shorter one; saving writes a temporary file beside the
// chosen one and renames it over it once it is whole; deleting removes the
// chosen file. Nothing is logged and nothing is reported: a cancelled
// requester or a file that cannot be read or written leaves the settings and
// the old file as they were. Without a usable HOSTHOME (unset, empty or too
// long for the directory buffer) no requester is shown.
#pragma once

namespace vyn::frame {

inline constexpr int kArchiveDirectorySize = 256;
inline constexpr int kArchivePathSize = 256;
inline constexpr int kArchiveSecondSize = 1024;

void runArchiveCommand();

} // namespace vyn::frame
