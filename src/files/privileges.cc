#include "files/privileges.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace kiz {

namespace {

gid_t started_group = static_cast<gid_t>(-1);
bool protected_directory = false;
int holds = 0;

gid_t real_group() { return ::getgid(); }

// The test's files take the case of the extension typed ("quiz.qst" goes
// with "quiz.inx"): their suffixes are compared without regard to case.
bool ends_with(const std::string& path, std::string_view suffix) {
  if (path.size() < suffix.size()) return false;
  const char* tail = path.data() + path.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char a = tail[i] >= 'a' && tail[i] <= 'z' ? static_cast<char>(tail[i] - 'a' + 'A') : tail[i];
    char b =
        suffix[i] >= 'a' && suffix[i] <= 'z' ? static_cast<char>(suffix[i] - 'a' + 'A') : suffix[i];
    if (a != b) return false;
  }
  return true;
}

mode_t umask_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The index is read by whoever may read its question file: the permission
// bits of the question file beside it, with the owner's read and write.
mode_t index_mode(const std::string& index_path) {
  constexpr std::size_t kSuffix = 4;  // ".INX"
  char question[PATH_MAX];
  if (index_path.size() >= sizeof question) return 0644;
  std::memcpy(question, index_path.data(), index_path.size() + 1);
  // ".INX" to ".QST" letter by letter, in the case of each.
  char* letters = question + index_path.size() - kSuffix + 1;
  const char kFrom[] = "INX", kTo[] = "QST";
  for (int i = 0; i < 3; ++i) {
    bool lower = letters[i] == kFrom[i] - 'A' + 'a';
    letters[i] = lower ? static_cast<char>(kTo[i] - 'A' + 'a') : kTo[i];
  }
  struct stat st;
  if (::stat(question, &st) != 0) return 0644;
  return (st.st_mode & 0444) | 0600;
}

}  // namespace

void drop_group_privilege() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor: this one.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) ::close(null);
  }
  started_group = ::getegid();
  if (started_group != real_group()) ::setegid(real_group());
}

bool runs_setgid() {
  return started_group != static_cast<gid_t>(-1) && started_group != real_group();
}

gid_t program_group() { return runs_setgid() ? started_group : real_group(); }

std::string test_directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

TestDirectory inspect_test_directory(const std::string& directory) {
  TestDirectory d;
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return d;
  d.found = true;
  d.owner = st.st_uid;
  d.group = st.st_gid;
  d.mode = st.st_mode & 07777;
  d.is_protected = runs_setgid() && d.group == program_group() && (d.mode & 0002) == 0;
  return d;
}

bool owns_test_directory(const TestDirectory& d) { return d.found && d.owner == ::getuid(); }

bool is_shared_directory(const TestDirectory& d) { return d.found && (d.mode & 0003) != 0; }

void enter_test_directory(const TestDirectory& d) { protected_directory = d.is_protected; }

bool in_protected_directory() { return protected_directory; }

GroupHold::GroupHold(bool forced) : held_(runs_setgid() && (forced || protected_directory)) {
  if (held_ && holds++ == 0) ::setegid(started_group);
}

GroupHold::~GroupHold() {
  int error = errno;  // the caller reads the errno of the call the hold was for
  if (held_ && --holds == 0) ::setegid(real_group());
  errno = error;
}

mode_t test_file_mode(const std::string& path) {
  bool guarded = protected_directory;
  if (ends_with(path, ".QST")) return guarded ? 0640 : umask_mode();
  // The teacher's settings beside the test: read by the runs, changed by
  // the teacher alone.
  if (ends_with(path, ".OPT")) return guarded ? 0640 : 0644;
  // The test's key: the teacher's and the program's, never a candidate's.
  if (ends_with(path, ".CLE")) return guarded ? 0640 : 0600;
  // What the teacher did from the live view: read by the runs, written by
  // the teacher alone.
  if (ends_with(path, ".PROF")) return guarded ? 0640 : 0644;
  if (ends_with(path, ".INX")) return guarded ? 0640 : index_mode(path);
  // The table and the record kept beside it go together.
  if (ends_with(path, ".SCO") || ends_with(path, ".SCO.pos")) return guarded ? 0660 : 0644;
  if (ends_with(path, "-resultats.csv")) return guarded ? 0660 : 0622;
  if (ends_with(path, ".ASW")) return guarded ? 0660 : umask_mode();
  // An attempt's file is read by the runs of the other candidates, which
  // clean up the answer files of dead runs that no attempt names.
  if (ends_with(path, ".en-cours")) return guarded ? 0660 : 0644;
  // The correction of a login's attempt is that login's to read.
  if (ends_with(path, ".corrige")) return guarded ? 0660 : 0600;
  return guarded ? (umask_mode() & 0660) : umask_mode();
}

bool give_test_file_mode(int fd, const std::string& path) {
  if (protected_directory) {
    GroupHold hold;
    if (::fchown(fd, static_cast<uid_t>(-1), program_group()) != 0) return false;
  }
  return ::fchmod(fd, test_file_mode(path)) == 0;
}

int remove_test_file(const char* path) {
  GroupHold hold;
  return ::unlink(path);
}

std::string program_group_name() {
  if (const struct group* g = ::getgrgid(program_group()); g != nullptr && g->gr_name != nullptr)
    return g->gr_name;
  return std::to_string(program_group());
}

bool protect_test_directory(const std::string& directory) {
  GroupHold hold(/*forced=*/true);
  return ::chown(directory.c_str(), static_cast<uid_t>(-1), program_group()) == 0 &&
         ::chmod(directory.c_str(), 02771) == 0;
}

bool protect_test_file(const std::string& path) {
  GroupHold hold(/*forced=*/true);
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  // A table that a candidate's run put there is the group's already, and
  // only its owner could change it.
  if (ok && st.st_uid == ::getuid()) ok = give_test_file_mode(fd, path);
  int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

bool is_planted(const std::string& path, bool replaced_by_candidates) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return true;
  if (st.st_uid == ::getuid()) return false;
  return !(replaced_by_candidates && runs_setgid() && st.st_gid == program_group() &&
           (st.st_mode & 07777) == 0660);
}

}  // namespace kiz
