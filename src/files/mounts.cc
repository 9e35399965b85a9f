#include "files/mounts.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace kiz {

std::string mountinfo_path = "/proc/self/mountinfo";

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// A mount point as the table writes it: a blank, a tab, a line feed and a
// backslash as three octal digits after a backslash.
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t k = 0; k < field.size(); ++k) {
    if (field[k] == '\\' && k + 3 < field.size()) {
      std::string_view digits = field.substr(k + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        out.push_back(
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        k += 3;
        continue;
      }
    }
    out.push_back(field[k]);
  }
  return out;
}

bool holds(std::string_view mount_point, std::string_view directory) {
  if (mount_point == "/") return true;
  return directory.substr(0, mount_point.size()) == mount_point &&
         (directory.size() == mount_point.size() || directory[mount_point.size()] == '/');
}

// The option that keeps the locks of a mount of that type on the client
// (kLeases: the option an SMB mount lacks); empty when none does. The file
// system's own options are the last field, the mount's the sixth (the
// system's, rw and the like): both are looked at.
std::string lock_breaking_option(std::string_view type, std::string_view options,
                                 bool system_options) {
  bool nfs = type == "nfs" || type == "nfs4";
  bool smb = type == "cifs" || type == "smb3";
  bool leases = smb;
  for (std::string_view option : split(options, ',')) {
    if (nfs && option == "nolock") return std::string(option);
    // local_lock=flock keeps only flock(2) on the client: the program's
    // locks are fcntl's, and still go to the server.
    if (nfs && (option == "local_lock=posix" || option == "local_lock=all"))
      return std::string(option);
    if (smb && option == "nobrl") return std::string(option);
    if (smb && (option == "vers=1.0" || option == "vers=1")) return std::string(option);
    if (option == "nolease") leases = false;
  }
  // With leases, the Linux SMB client keeps the locks of a file it alone
  // has open on the client, and loses them when another machine opens it at
  // the wrong moment: two candidates then hold the journal's lock at once
  // (measured: lines written over, a class stalled for seconds behind a lock
  // nobody held). Only the file system's own options tell it.
  if (leases && !system_options) return std::string(kLeases);
  return "";
}

}  // namespace

std::optional<UnsafeMount> unsafe_mount_in(std::string_view mountinfo, dev_t device,
                                           std::string_view directory) {
  std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::optional<UnsafeMount> found;
  std::size_t best = 0;
  bool matched = false;
  for (std::string_view line : split(mountinfo, '\n')) {
    std::vector<std::string_view> fields = split(line, ' ');
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 6 || dash + 3 >= fields.size() || fields[2] != wanted) continue;
    std::string mount_point = unescaped(fields[4]);
    if (!holds(mount_point, directory)) continue;
    if (matched && mount_point.size() < best) continue;
    matched = true;
    best = mount_point.size();
    std::string_view type = fields[dash + 1];
    std::string option = lock_breaking_option(type, fields[dash + 3], false);
    if (option.empty()) option = lock_breaking_option(type, fields[5], true);
    if (option.empty()) {
      found.reset();
      continue;
    }
    found = UnsafeMount{type.starts_with("nfs") ? MountKind::kNfs : MountKind::kSmb, option,
                        mount_point};
  }
  return found;
}

std::optional<UnsafeMount> unsafe_mount_of(const std::string& directory) {
  char* real = ::realpath(directory.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string resolved = real;
  ::free(real);
  struct stat st;
  if (::stat(resolved.c_str(), &st) != 0) return std::nullopt;
  std::ifstream in(mountinfo_path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return unsafe_mount_in(text.str(), st.st_dev, resolved);
}

}  // namespace kiz
