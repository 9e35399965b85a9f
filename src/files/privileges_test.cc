#include "files/privileges.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "files/files.h"
#include "files/files_testing.h"

namespace kiz {
namespace {

// Leaves the next test in a plain directory whatever this one entered.
class PrivilegesTest : public ::testing::Test {
 protected:
  void TearDown() override { enter_test_directory(TestDirectory{}); }
};

TEST_F(PrivilegesTest, TestDirectoryIsTheFolderOfTheTestsName) {
  struct Case {
    const char* path;
    const char* directory;
  } cases[] = {
      {"EXAM.QST", "."},
      {"../autre/EXAM.QST", "../autre"},
      {"/EXAM.QST", "/"},
      {"/srv/tests/EXAM-resultats.csv", "/srv/tests"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.directory, test_directory_of(c.path)) << c.path;
}

// The modes of the files kiz makes, whatever the umask: in a plain directory
// the next candidate on another account can do the same; in a protected one
// only the group reaches them.
TEST_F(PrivilegesTest, FilesKizMakesGetFixedModes) {
  ScratchDir dir;
  write_file_bytes("EXAM.QST", ";;Q\r\n#a\r\n#b\r\n");
  ASSERT_EQ(0, ::chmod("EXAM.QST", 0640));
  write_file_bytes("OPEN.QST", ";;Q\r\n#a\r\n#b\r\n");
  ASSERT_EQ(0, ::chmod("OPEN.QST", 0644));
  write_file_bytes("quiz.qst", ";;Q\r\n#a\r\n#b\r\n");
  ASSERT_EQ(0, ::chmod("quiz.qst", 0600));
  struct Case {
    const char* path;
    mode_t plain_022;
    mode_t plain_077;
    mode_t guarded;
  } cases[] = {
      {"EXAM.INX", 0640, 0640, 0640},  {"OPEN.INX", 0644, 0644, 0640},
      {"EXAM.SCO", 0644, 0644, 0660},  {"EXAM-resultats.csv", 0622, 0622, 0660},
      {"1234.ASW", 0644, 0600, 0660},  {"notes.txt", 0644, 0600, 0640},
      {"quiz.inx", 0600, 0600, 0640},  {"quiz.sco", 0644, 0644, 0660},
      {"EXAM.OPT", 0644, 0644, 0640},  {"EXAM-alice.en-cours", 0644, 0644, 0660},
      {"EXAM.PROF", 0644, 0644, 0640}, {"quiz.prof", 0644, 0644, 0640},
  };
  mode_t old = ::umask(022);
  for (const Case& c : cases) EXPECT_EQ(c.plain_022, test_file_mode(c.path)) << c.path;
  ::umask(077);
  for (const Case& c : cases) EXPECT_EQ(c.plain_077, test_file_mode(c.path)) << c.path;
  TestDirectory guarded;
  guarded.is_protected = true;
  enter_test_directory(guarded);
  ::umask(022);
  for (const Case& c : cases) EXPECT_EQ(c.guarded, test_file_mode(c.path)) << c.path;
  ::umask(old);
}

// A file planted with set-id bits passes none of them to the file that
// replaces it, and a new file made by an exclusive open gets its fixed mode
// whatever was asked for.
TEST_F(PrivilegesTest, NoPlantedModeReachesTheProgramsFiles) {
  ScratchDir dir;
  mode_t old = ::umask(077);
  write_file_bytes("EXAM.SCO", "planted");
  ASSERT_EQ(0, ::chmod("EXAM.SCO", 06777));
  ASSERT_EQ(0, replace_file("EXAM.SCO", "table"));
  struct stat st;
  ASSERT_EQ(0, ::stat("EXAM.SCO", &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
  int fd = open_test_file("EXAM-resultats.csv", O_WRONLY | O_CREAT | O_EXCL, 06777);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::fstat(fd, &st));
  EXPECT_EQ(0622u, st.st_mode & 07777);
  ::close(fd);
  ::umask(old);
}

// Without the setgid bit on the binary no directory is protected, whatever
// its group and mode: the program then has no group to lend.
TEST_F(PrivilegesTest, NoDirectoryIsProtectedWithoutTheSetgidBinary) {
  ScratchDir dir;
  ASSERT_EQ(0, ::chmod(".", 02771));
  TestDirectory d = inspect_test_directory(".");
  ASSERT_TRUE(d.found);
  EXPECT_EQ(::getuid(), d.owner);
  EXPECT_EQ(02771u, d.mode);
  EXPECT_FALSE(d.is_protected);
  EXPECT_TRUE(owns_test_directory(d));
  EXPECT_FALSE(inspect_test_directory("missing").found);
}

// Started with its standard output closed, the program must not take the
// first file it opens for it: the screen's bytes would go there.
TEST_F(PrivilegesTest, ClosedStandardDescriptorsAreReopenedOnDevNull) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(1);
    ::close(2);
    drop_group_privilege();
    struct stat out, null;
    bool ok = ::fstat(1, &out) == 0 && ::stat("/dev/null", &null) == 0 &&
              out.st_rdev == null.st_rdev && ::fcntl(2, F_GETFD) != -1 &&
              ::open("/dev/null", O_RDONLY) > 2;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kiz
