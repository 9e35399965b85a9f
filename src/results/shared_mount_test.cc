/*
 * Checks unsafe_mount_lines against a table of mounts, comparing the first and last lines in full
 * and the middle one by its length alone.
 */
#include "results/shared_mount.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/cp437.h"

namespace kiz {
namespace {

// The refusal names the mount's option and says what to change, within the
// 80 columns of the screen.
TEST(SharedMountTest, TheRefusalNamesTheOptionToChange) {
  struct Case {
    UnsafeMount mount;
    const char* first;
    const char* last;
  };
  // The cases take each path through the advice: an option to drop, local_lock to set to none,
  // nolease to add, and SMB 1 to replace by SMB 3.
  const Case cases[] = {
      {{MountKind::kNfs, "nolock", "/srv"},
       "Erreur : Ce dossier est sur un partage NFS monté avec nolock."_cp,
       "Remontez-le sans nolock (mount, /etc/fstab)."},
      {{MountKind::kNfs, "local_lock=posix", "/srv"},
       "Erreur : Ce dossier est sur un partage NFS monté avec local_lock=posix."_cp,
       "Remontez-le avec local_lock=none (mount, /etc/fstab)."},
      {{MountKind::kSmb, "nobrl", "/srv"},
       "Erreur : Ce dossier est sur un partage SMB monté avec nobrl."_cp,
       "Remontez-le sans nobrl (mount, /etc/fstab)."},
      {{MountKind::kSmb, kLeases, "/srv"},
       "Erreur : Ce dossier est sur un partage SMB monté sans nolease."_cp,
       "Remontez-le avec nolease (mount, /etc/fstab)."},
      {{MountKind::kSmb, "vers=1.0", "/srv"},
       "Erreur : Ce dossier est sur un partage SMB monté avec vers=1.0."_cp,
       "Remontez-le en SMB 3 : vers=3.1.1 (mount, /etc/fstab)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mount.option);
    std::vector<std::string> lines = unsafe_mount_lines(c.mount);
    // Stops the test on a mismatch, since lines[2] is read just below.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(c.first, lines[0]);
    EXPECT_EQ(c.last, lines[2]);
    // In code page 437 a character is one byte, so size() counts screen columns, 79 at most.
    for (const std::string& l : lines) EXPECT_LT(l.size(), 80u) << l;
  }
}

}  // namespace
}  // namespace kiz
