#include "files/system_sandbox_testing.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kiz {

namespace {

bool entered = false;

// What the tests change: the maintainer scripts' state (/var) and the
// installed files (/usr), as overlays; the accounts and groups (/etc) and
// the dpkg database, as copies. An overlay shows what changes below it in
// the machine's tree, and undefined is what a file changed there looks like
// once it is half copied up: another test run outside making its accounts,
// or a package installed meanwhile, would fail a useradd or a dpkg inside.
// The copies are of a moment, whatever the machine does next.
constexpr const char* kOverlaid[] = {"/var", "/usr"};
constexpr const char* kCopied[] = {"/etc", "/var/lib/dpkg"};

std::string failed(const std::string& step) { return step + ": " + std::strerror(errno); }

// A copy of the tree at from, made at to. A run on the machine that makes
// its accounts meanwhile has lock and scratch files come and go in /etc,
// and cp fails on a file gone between its listing and its read: the copy is
// then made again, a few times, a moment apart.
bool copy_tree(const std::string& from, const std::string& to) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string command =
        "rm -rf " + to + " && mkdir " + to + " && cp -a " + from + "/. " + to + " 2>/dev/null";
    if (std::system(command.c_str()) == 0) return true;
    ::usleep(100 * 1000);
  }
  return false;
}

}  // namespace

bool in_system_sandbox() { return entered; }

std::string enter_system_sandbox() {
  if (entered) return "";
  if (::geteuid() != 0)
    return "needs root, for a mount namespace with overlays of /etc, /var, /usr";
  if (::unshare(CLONE_NEWNS) != 0) return failed("no mount namespace here (unshare)");
  // Nothing mounted from now on may reach the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return failed("mount --make-rprivate /");
  // The overlays' upper layers and the copies on a tmpfs of the namespace's
  // own, staged at an empty directory of the machine's /tmp: once the
  // mounts over /etc, /var and /usr hold it, the
  // staging point is let go and the directory removed, so that nothing of
  // the sandbox is left anywhere when it ends.
  char stage[] = "/tmp/kiz-system-XXXXXX";
  if (!::mkdtemp(stage)) return failed("mkdtemp /tmp/kiz-system-XXXXXX");
  std::string why;
  if (::mount("tmpfs", stage, "tmpfs", 0, "mode=0700") != 0) {
    why = failed("mount tmpfs");
  } else {
    for (const char* dir : kOverlaid) {
      std::string upper = std::string(stage) + dir + ".upper";
      std::string work = std::string(stage) + dir + ".work";
      if (::mkdir(upper.c_str(), 0755) != 0 || ::mkdir(work.c_str(), 0700) != 0) {
        why = failed("mkdir " + upper);
        break;
      }
      std::string options =
          std::string("lowerdir=") + dir + ",upperdir=" + upper + ",workdir=" + work;
      if (::mount("overlay", dir, "overlay", 0, options.c_str()) != 0) {
        why = failed(std::string("no overlay of ") + dir + " here");
        break;
      }
    }
    for (int k = 0; why.empty() && k < 2; ++k) {
      const char* dir = kCopied[k];
      std::string copy = std::string(stage) + "/copy" + std::to_string(k);
      if (!copy_tree(dir, copy)) {
        why = std::string("cannot copy ") + dir;
      } else if (::mount(copy.c_str(), dir, nullptr, MS_BIND, nullptr) != 0) {
        why = failed(std::string("mount --bind over ") + dir);
      }
    }
    ::umount2(stage, MNT_DETACH);
  }
  ::rmdir(stage);
  if (!why.empty()) return why;
  entered = true;
  // For the shell tests started from here, which refuse to run outside.
  ::setenv("KIZ_SYSTEM_SANDBOX", "1", 1);
  return "";
}

}  // namespace kiz
