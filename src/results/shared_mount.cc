/*
 * Builds the French refusal for a network mount that loses locks: mount_refusal asks
 * unsafe_mount_of about the directory and, if a mount comes back, unsafe_mount_lines picks three
 * lines by its kind and option.
 */
#include "results/shared_mount.h"

#include "terminal/cp437.h"

namespace kiz {

std::vector<std::string> unsafe_mount_lines(const UnsafeMount& mount) {
  bool smb = mount.kind == MountKind::kSmb;
  bool smb1 = smb && mount.option.starts_with("vers=");
  std::vector<std::string> lines;
  // Handled first because here the option is the one missing: the general wording below would say
  // the share is mounted with it and advise taking it away.
  if (mount.option == kLeases) {
    lines.push_back("Erreur : Ce dossier est sur un partage SMB monté sans nolease."_cp);
    lines.push_back("Son client peut y perdre ses verrous : des scores se perdraient."_cp);
    lines.push_back("Remontez-le avec nolease (mount, /etc/fstab).");
    return lines;
  }
  lines.push_back(std::string(smb ? "Erreur : Ce dossier est sur un partage SMB monté avec "_cp
                                  : "Erreur : Ce dossier est sur un partage NFS monté avec "_cp) +
                  mount.option + ".");
  lines.push_back(smb1 ? "SMB 1 donne un même verrou à deux postes : des scores se perdraient."_cp
                       : "Ses verrous restent sur chaque poste : des scores se perdraient."_cp);
  // A bare option such as nolock is dropped, but local_lock=posix needs another value and vers=1.0
  // a newer protocol.
  std::string advice;
  if (smb1)
    advice = "Remontez-le en SMB 3 : vers=3.1.1"_cp;
  else if (mount.option.starts_with("local_lock="))
    advice = "Remontez-le avec local_lock=none"_cp;
  else
    advice = "Remontez-le sans "_cp + mount.option;
  lines.push_back(advice + " (mount, /etc/fstab).");
  return lines;
}

std::optional<std::vector<std::string>> mount_refusal(const std::string& directory) {
  std::optional<UnsafeMount> mount = unsafe_mount_of(directory);
  if (!mount) return std::nullopt;
  return unsafe_mount_lines(*mount);
}

}  // namespace kiz
