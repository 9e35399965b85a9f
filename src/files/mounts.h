// The mount a test directory lies on, as the system tells it in
// /proc/self/mountinfo, and whether its locks reach the other machines. A
// network mount that keeps its locks on the client (NFS with nolock or
// local_lock=posix, SMB with nobrl or with leases) lets two candidates of
// two machines hold the journal's lock at once, and SMB 1 grants one lock to
// two clients: on such a mount, scores and journal lines are lost without a
// word.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kiz {

enum class MountKind { kNfs, kSmb };

// The mount whose locks do not hold, and the option that makes it so, as
// the mount table spells it ("nolock", "local_lock=posix", "nobrl",
// "vers=1.0"), or kLeases: an SMB mount without "nolease", whose client
// keeps the locks of a file it alone has open to itself.
inline constexpr const char* kLeases = "leases";
struct UnsafeMount {
  MountKind kind = MountKind::kNfs;
  std::string option;
  std::string mount_point;
};

// The mount of device among the lines of a mountinfo text (proc(5)): of the
// lines of that device, the one whose mount point is the longest that holds
// directory (an absolute path without links); nullopt when its locks hold or
// no line is that device's.
std::optional<UnsafeMount> unsafe_mount_in(std::string_view mountinfo, dev_t device,
                                           std::string_view directory);

// The same for directory (any path) on this system; nullopt also when the
// mount table cannot be read.
std::optional<UnsafeMount> unsafe_mount_of(const std::string& directory);

// Where unsafe_mount_of reads the mount table. Tests point it at a fixture.
extern std::string mountinfo_path;

}  // namespace kiz
