// What the program says of a test directory on a network mount whose locks
// do not hold (files/mounts.h): nothing is stored there, neither by the
// author's /V nor by a candidate's run, since two machines would each take
// the journal's lock and lose each other's scores without a word.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/mounts.h"

namespace kiz {

// The lines of the refusal, code page 437: the mount and its option, why
// scores would be lost, the option to change.
std::vector<std::string> unsafe_mount_lines(const UnsafeMount& mount);

// The refusal for the mount of directory, nullopt when its locks hold.
std::optional<std::vector<std::string>> mount_refusal(const std::string& directory);

}  // namespace kiz
