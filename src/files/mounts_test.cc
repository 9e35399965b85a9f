/*
 * Feeds handwritten mount tables to unsafe_mount_in and checks which option it names for a folder
 * on device 0:53. A helper builds one table line, the rows join or edit such lines, and a single
 * loop runs them. The machine's own mount table is not read, so the results do not depend on it.
 */
#include "files/mounts.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <string>

namespace kiz {
namespace {

// One line of /proc/self/mountinfo for a mount of device 0:53 at where.
std::string line(const std::string& where, const std::string& type, const std::string& options,
                 const std::string& mount_options = "rw,relatime") {
  // Split on blanks, the device is field 2, the mount point field 4 and its options field 5; type,
  // source and the file system's options follow the dash. "412 29 " is seven characters, so the
  // device starts at offset 7, where one row replaces it. The line feed lets lines be joined.
  return "412 29 0:53 / " + where + " " + mount_options + " shared:240 - " + type +
         " serveur:/classes " + options + "\n";
}

// Its mount point holds every absolute path, so only the device number, 8:1, rules this line out.
constexpr const char* kRoot = "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

TEST(MountsTest, TheOptionThatKeepsLocksOnTheClientIsNamed) {
  struct Case {
    const char* name;
    std::string table;
    const char* option;  // nullptr: the locks hold
    // Compared only when option is set.
    MountKind kind;
  };
  // Ends in a comma so that a row can append its own options.
  const std::string nfs3 = "rw,vers=3,rsize=1048576,hard,proto=tcp,sec=sys,";
  const Case cases[] = {
      {"NFS 4.2, defaults", line("/srv/classes", "nfs4", "rw,vers=4.2,hard,local_lock=none"),
       nullptr, MountKind::kNfs},
      {"NFS 3 with lockd", line("/srv/classes", "nfs", nfs3 + "local_lock=none,addr=10.0.0.1"),
       nullptr, MountKind::kNfs},
      {"NFS 3, nolock", line("/srv/classes", "nfs", nfs3 + "nolock,local_lock=all"), "nolock",
       MountKind::kNfs},
      {"NFS, fcntl locks local", line("/srv/classes", "nfs4", "rw,vers=4.2,local_lock=posix"),
       "local_lock=posix", MountKind::kNfs},
      {"NFS, all locks local", line("/srv/classes", "nfs", nfs3 + "local_lock=all"),
       "local_lock=all", MountKind::kNfs},
      {"NFS, flock alone local", line("/srv/classes", "nfs", nfs3 + "local_lock=flock"), nullptr,
       MountKind::kNfs},
      {"SMB 3.1.1, defaults: leases",
       line("/srv/classes", "cifs", "rw,vers=3.1.1,cache=strict,username=prof,uid=0,actimeo=1"),
       kLeases, MountKind::kSmb},
      {"SMB 3.1.1, nolease",
       line("/srv/classes", "cifs", "rw,vers=3.1.1,cache=strict,nolease,uid=0,actimeo=1"), nullptr,
       MountKind::kSmb},
      {"SMB 3.1.1, nolease, nobrl", line("/srv/classes", "cifs", "rw,vers=3.1.1,nolease,nobrl"),
       "nobrl", MountKind::kSmb},
      {"SMB 3, nobrl", line("/srv/classes", "cifs", "rw,vers=3.1.1,cache=none,nobrl,actimeo=1"),
       "nobrl", MountKind::kSmb},
      {"SMB 1", line("/srv/classes", "cifs", "rw,vers=1.0,cache=strict,unix,posixpaths"),
       "vers=1.0", MountKind::kSmb},
      {"smb3 type", line("/srv/classes", "smb3", "rw,vers=3.0,nobrl"), "nobrl", MountKind::kSmb},
      {"smb3 type, leases", line("/srv/classes", "smb3", "rw,vers=3.0"), kLeases, MountKind::kSmb},
      {"nolock on a local disk means nothing", line("/srv/classes", "ext4", "rw,nolock"), nullptr,
       MountKind::kNfs},
      {"another device's mount", line("/srv/classes", "nfs", nfs3 + "nolock").replace(7, 4, "0:54"),
       nullptr, MountKind::kNfs},
      {"a mount point that does not hold the folder", line("/srv/class", "nfs", nfs3 + "nolock"),
       nullptr, MountKind::kNfs},
      {"a blank in the mount point",
       line("/srv/salle\\040B", "nfs", nfs3 + "nolock").replace(0, 0, kRoot), "nolock",
       MountKind::kNfs},
      // The same file system mounted twice: the mount that holds the folder
      // most closely is the one the folder is reached through.
      {"the closest mount of the device",
       line("/srv", "cifs", "rw,vers=3.1.1") + line("/srv/classes", "cifs", "rw,vers=1.0"),
       "vers=1.0", MountKind::kSmb},
      {"a closer mount that holds",
       line("/srv", "cifs", "rw,vers=1.0") + line("/srv/classes", "cifs", "rw,vers=3.1.1,nolease"),
       nullptr, MountKind::kSmb},
      {"a line cut short", "412 29 0:53 / /srv/classes rw - nfs\n", nullptr, MountKind::kNfs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder has a real blank where the table has \040 (4 * 8 = 32), so that row matches only
    // after decoding. "/srv/class" begins "/srv/classes/6e" too, but the next character is "e",
    // not a slash.
    std::string folder =
        std::string(c.name) == "a blank in the mount point" ? "/srv/salle B/6e" : "/srv/classes/6e";
    std::optional<UnsafeMount> found = unsafe_mount_in(c.table, makedev(0, 53), folder);
    if (c.option == nullptr) {
      EXPECT_FALSE(found.has_value());
      continue;
    }
    // Stops the test here, because the lines below read through found.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(c.option, found->option);
    EXPECT_EQ(c.kind, found->kind);
  }
}

}  // namespace
}  // namespace kiz
