#include "files/append_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "files/files_testing.h"

namespace kiz {
namespace {

constexpr const char* kHeader = "a;b";

struct AppendFileTest : ::testing::Test {
  ScratchDir dir;
  // A umask of 077 would cut 0622 down to 0600, so a mode lost to the umask shows. Five seconds
  // leave room for sixteen writers in turn; the tests that expect a busy file lower the patience
  // to 50 ms.
  SharedFile file{"J.csv", kHeader, 0622, 5000};
  SharedFile at(const char* path) { return SharedFile{path, kHeader, 0622, 5000}; }

  // One line added after the header under the faults given, which go after.
  struct Added {
    bool added;
    off_t at;
    int error;
  };
  Added add_under(const std::vector<FileFault>& faults) {
    write_file_bytes(file.path, "a;b\r\n");
    for (const FileFault& f : faults) inject_file_fault(f);
    Added a{false, -1, 0};
    errno = 0;
    a.added = append_shared_line(file, "une;ligne\r\n", &a.at);
    a.error = errno;
    clear_file_faults();
    return a;
  }
};

// lstat looks at the name itself, so a link in the file's place does not pass for its target. The
// zeroed st makes a missing file read as mode 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(AppendFileTest, MadeWithItsHeaderAndItsModeWhateverTheUmask) {
  mode_t old = ::umask(077);
  bool added = append_shared_line(file, "une;ligne\r\n");
  ::umask(old);
  ASSERT_TRUE(added);
  EXPECT_EQ(0622u, mode_of(file.path));
  EXPECT_TRUE(append_shared_line(file, "deux\r\n"));
  // The header is written only at size 0, so an empty line changes nothing here.
  EXPECT_TRUE(append_shared_line(file, ""));
  EXPECT_EQ("a;b\r\nune;ligne\r\ndeux\r\n", read_file_bytes(file.path));
}

TEST_F(AppendFileTest, AnEmptyFileGetsItsHeaderFirstAndKeepsItsMode) {
  // The file is already there, so open_shared never reaches the branch that creates it and sets
  // 0622.
  write_file_bytes(file.path, "");
  ::chmod(file.path.c_str(), 0600);
  ASSERT_TRUE(append_shared_line(file, "x\r\n"));
  EXPECT_EQ("a;b\r\nx\r\n", read_file_bytes(file.path));
  EXPECT_EQ(0600u, mode_of(file.path));
}

TEST_F(AppendFileTest, ALinkOrAnythingButAFileIsRefused) {
  write_file_bytes("cible", "secret\n");
  ASSERT_EQ(0, ::symlink("cible", "lien.csv"));
  EXPECT_FALSE(append_shared_line(at("lien.csv"), "x\r\n"));
  EXPECT_FALSE(append_shared_line(at("lien.csv"), ""));
  EXPECT_EQ("secret\n", read_file_bytes("cible"));

  // A dangling link has to fail as a link, not as a missing file: ENOENT is what leads open_shared
  // to create one.
  ASSERT_EQ(0, ::symlink("nulle-part", "perdu.csv"));
  EXPECT_FALSE(append_shared_line(at("perdu.csv"), "x\r\n"));
  EXPECT_EQ("<missing>", read_file_bytes("nulle-part"));

  // A FIFO nobody reads would block an ordinary open for good.
  ASSERT_EQ(0, ::mkfifo("fifo.csv", 0666));
  EXPECT_FALSE(append_shared_line(at("fifo.csv"), "x\r\n"));
  ASSERT_EQ(0, ::mkdir("dossier.csv", 0777));
  EXPECT_FALSE(append_shared_line(at("dossier.csv"), "x\r\n"));
}

TEST_F(AppendFileTest, AFileHeldTooLongTakesNoLine) {
  ASSERT_TRUE(append_shared_line(file, ""));
  int other = ::open(file.path.c_str(), O_WRONLY);
  // Zero start and length cover the whole file, byte 0 included. The lock belongs to the open file
  // description, so it shuts out an append from this same process, which an ordinary process lock
  // would not.
  struct flock hold {};
  hold.l_type = F_WRLCK;
  hold.l_whence = SEEK_SET;
  ASSERT_EQ(0, ::fcntl(other, F_OFD_SETLK, &hold));
  file.patience_ms = 50;
  EXPECT_FALSE(append_shared_line(file, "x\r\n"));
  ::close(other);
  EXPECT_TRUE(append_shared_line(file, "y\r\n"));
  EXPECT_EQ("a;b\r\ny\r\n", read_file_bytes(file.path));
}

// A queue that moves is waited for past the patience: while the holders
// keep adding to the file, a candidate waits on.
TEST_F(AppendFileTest, AFileThatKeepsGrowingIsWaitedForPastThePatience) {
  ASSERT_TRUE(append_shared_line(file, ""));
  int other = ::open(file.path.c_str(), O_WRONLY | O_APPEND);
  struct flock hold {};
  hold.l_type = F_WRLCK;
  hold.l_whence = SEEK_SET;
  ASSERT_EQ(0, ::fcntl(other, F_OFD_SETLK, &hold));
  file.patience_ms = 100;
  std::thread holders([other] {
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(3, ::write(other, "q\r\n", 3));
    }
    ::close(other);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(append_shared_line(file, "x\r\n"));
  auto waited = std::chrono::steady_clock::now() - start;
  holders.join();
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_EQ("a;b\r\nq\r\nq\r\nq\r\nq\r\nq\r\nq\r\nq\r\nq\r\nx\r\n", read_file_bytes(file.path));
}

// A hold is made like a line's file, excludes lines and other holds until it
// is closed, and tells a file held by another from one it cannot open.
TEST_F(AppendFileTest, AHoldExcludesUntilClosedAndTellsBusyFromUnopened) {
  file.patience_ms = 50;
  mode_t old = ::umask(077);
  SharedHold first = hold_shared_file(file);
  ::umask(old);
  ASSERT_GE(first.fd, 0);
  EXPECT_EQ(0622u, mode_of(file.path));
  // Holding writes no header; that comes with the first line, when add_line_and_close finds a size
  // of 0.
  EXPECT_EQ("", read_file_bytes(file.path));
  SharedHold second = hold_shared_file(file);
  EXPECT_EQ(-1, second.fd);
  EXPECT_TRUE(second.opened);
  EXPECT_FALSE(append_shared_line(file, "x\r\n"));
  ::close(first.fd);
  SharedHold third = hold_shared_file(file);
  ASSERT_GE(third.fd, 0);
  ::close(third.fd);
  EXPECT_TRUE(append_shared_line(file, "y\r\n"));
  EXPECT_EQ("a;b\r\ny\r\n", read_file_bytes(file.path));

  ASSERT_EQ(0, ::symlink("cible", "lien.csv"));
  SharedHold linked = hold_shared_file(at("lien.csv"));
  EXPECT_EQ(-1, linked.fd);
  EXPECT_FALSE(linked.opened);
  // A failed open returns at once, without retry or sleep, so errno still tells its reason.
  EXPECT_EQ(ELOOP, errno);
  EXPECT_EQ("<missing>", read_file_bytes("cible"));
}

// What another open of the file finds locked from the first byte up to
// length: the start of the first lock in the way, or -1 when none is.
off_t first_lock_within(const std::string& path, off_t length) {
  int fd = ::open(path.c_str(), O_RDONLY);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_len = length;
  off_t found =
      ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? probe.l_start : -1;
  ::close(fd);
  return found;
}

// On a share whose locks are mandatory a held byte cannot be read through
// any other open: the holds of the lines and of the table's update lie past
// every byte the file will ever have, and still exclude each other's kind.
TEST_F(AppendFileTest, HoldsLieOnBytesNoLineEverTakes) {
  file.patience_ms = 50;
  ASSERT_TRUE(append_shared_line(file, "une;ligne\r\n"));
  SharedHold lines = hold_shared_file(file);
  SharedHold update = hold_shared_file(file, kAppendLockByte + 1);
  ASSERT_GE(lines.fd, 0);
  ASSERT_GE(update.fd, 0);
  EXPECT_EQ(-1, first_lock_within(file.path, kLockRegion));
  EXPECT_EQ(kAppendLockByte, first_lock_within(file.path, 0));
  EXPECT_EQ(-1, hold_shared_file(file, kAppendLockByte + 1).fd);
  EXPECT_FALSE(append_shared_line(file, "x\r\n"));
  ::close(lines.fd);
  ::close(update.fd);
  EXPECT_TRUE(append_shared_line(file, "deux\r\n"));
  EXPECT_EQ("a;b\r\nune;ligne\r\ndeux\r\n", read_file_bytes(file.path));
}

// A line that did not land whole where the file ended is written
// again at the new end: a piece before it stands for no run, and the offset
// told is the whole line's. A client on which it never lands says so.
TEST_F(AppendFileTest, ALineThatDidNotLandWholeIsWrittenAgainAtTheEnd) {
  using Step = FileFault::Step;
  struct Case {
    const char* name;
    FileFault fault;
    bool added;
    const char* file;
    off_t at;
  };
  const Case cases[] = {
      {"the write's tail lost, once",
       {Step::kWrite, "J.csv", 0, 4, 1},
       true,
       "a;b\r\nune;une;ligne\r\n",
       9},
      {"read back as another's bytes, once",
       {Step::kGarble, "J.csv", 0, 5, 1},
       true,
       "a;b\r\nune;ligne\r\nune;ligne\r\n",
       16},
      {"the write's tail always lost", {Step::kWrite, "J.csv", 0, 4}, false, nullptr, -1},
      {"always read back wrong", {Step::kGarble, "J.csv", 0, 5}, false, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Added a = add_under({c.fault});
    EXPECT_EQ(c.added, a.added);
    if (c.added) {
      EXPECT_EQ(c.file, read_file_bytes(file.path));
      EXPECT_EQ(c.at, a.at);
    } else {
      EXPECT_EQ(EIO, a.error);
    }
  }
}

// A sync that fails does not say the line is missing: read back whole, it
// is in, at its offset. Not found, it is not written again, as it may still
// be on its way.
TEST_F(AppendFileTest, ALineReadBackWholeIsInThoughItsSyncFailed) {
  using Step = FileFault::Step;
  struct Case {
    const char* name;
    std::vector<FileFault> faults;
    bool added;
    const char* file;
  };
  const Case cases[] = {
      {"the sync fails, the line is whole",
       {{Step::kSync, "J.csv", EIO, 0, 1}},
       true,
       "a;b\r\nune;ligne\r\n"},
      {"the sync fails, the line's tail is lost",
       {{Step::kSync, "J.csv", EIO, 0, 1}, {Step::kWrite, "J.csv", 0, 4, 1}},
       false,
       "a;b\r\nune;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Added a = add_under(c.faults);
    EXPECT_EQ(c.added, a.added);
    EXPECT_EQ(c.file, read_file_bytes(file.path));
    if (c.added) {
      EXPECT_EQ(5, a.at);
    } else {
      EXPECT_EQ(EIO, a.error);
    }
  }
}

// The header and the line are read back too when the file was empty.
TEST_F(AppendFileTest, AHeaderThatLandedWrongIsWrittenAgain) {
  write_file_bytes(file.path, "");
  inject_file_fault({FileFault::Step::kGarble, file.path, 0, 1, 1});
  off_t at = -1;
  ASSERT_TRUE(append_shared_line(file, "x\r\n", &at));
  EXPECT_EQ("a;b\r\nx\r\nx\r\n", read_file_bytes(file.path));
  EXPECT_EQ(8, at);
  clear_file_faults();
}

TEST_F(AppendFileTest, SixteenAtOnceLeaveSixteenWholeLines) {
  std::vector<pid_t> children;
  int go[2];
  // Nothing is written to the pipe: a child's read returns at end of file, once the last write end
  // is closed. Each child therefore closes its own copy first, and the parent closes its copy only
  // after the last fork.
  ASSERT_EQ(0, ::pipe(go));
  for (int i = 0; i < 16; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char c;
      (void)!::read(go[0], &c, 1);  // all start together
      std::string line = "n" + std::to_string(i) + ";" + std::string(300, 'a' + i) + "\r\n";
      ::_exit(append_shared_line(file, line) ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string text = read_file_bytes(file.path);
  ASSERT_TRUE(text.starts_with("a;b\r\n"));
  std::vector<bool> seen(16, false);
  // Starts past the header: "a;b" and its line end take 5 bytes.
  std::size_t at = 5;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    ASSERT_NE(std::string::npos, end);
    std::string line = text.substr(at, end - at);
    // Skips the "n"; stoi stops at the semicolon. The number then tells which letter must fill the
    // line, so a mixed line cannot match.
    int i = std::stoi(line.substr(1));
    ASSERT_TRUE(i >= 0 && i < 16) << line;
    EXPECT_EQ("n" + std::to_string(i) + ";" + std::string(300, 'a' + i), line);
    EXPECT_FALSE(seen[i]);
    seen[i] = true;
    at = end + 2;
  }
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(seen[i]) << i;
}

extern "C" void write_twice_and_leave(int) {
  write_last_line();
  write_last_line();  // nothing left the second time
  ::_exit(0);
}

TEST_F(AppendFileTest, TheLastLineIsTheLatestPreparedWrittenOnce) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGHUP, write_twice_and_leave);
    // With nothing armed the first line goes into slot 0 and the second into slot 1, so the
    // handler must follow the switch.
    prepare_last_line(file, "premier\r\n", std::string_view::npos, 0);
    prepare_last_line(file, "dernier\r\n", std::string_view::npos, 0);
    ::raise(SIGHUP);
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Status 2 would mean that raise came back without the handler ending the child.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ("a;b\r\ndernier\r\n", read_file_bytes(file.path));
  EXPECT_EQ(0622u, mode_of(file.path));

  prepare_last_line(file, "encore\r\n", std::string_view::npos, 0);
  drop_last_line();
  write_last_line();
  EXPECT_EQ("a;b\r\ndernier\r\n", read_file_bytes(file.path));
}

// The moment is stamped with the offset given, in the civil calendar: the
// same text as the C library's local time at that offset, within the second.
std::time_t realtime_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST_F(AppendFileTest, TheLastLineTellsWhenItWasWritten) {
  for (long offset : {0L, 19800L, -34200L}) {
    ::unlink(file.path.c_str());
    prepare_last_line(file, "x;" + std::string(25, '?') + ";y\r\n", 2, offset);
    // The clock the line is stamped with: time() may read a coarser one
    // that is still in the second before when the line's has turned.
    std::time_t before = realtime_seconds();
    write_last_line();
    std::time_t after = realtime_seconds();
    std::string line = read_file_bytes(file.path).substr(5);
    std::vector<std::string> expected;
    for (std::time_t t = before; t <= after; ++t) {
      std::time_t local = t + offset;
      std::tm tm{};
      ::gmtime_r(&local, &tm);
      char text[64];
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
      int m = static_cast<int>((offset < 0 ? -offset : offset) / 60);
      char zone[40];
      std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', m / 60, m % 60);
      expected.push_back("x;" + std::string(text) + zone + ";y\r\n");
    }
    EXPECT_NE(expected.end(), std::find(expected.begin(), expected.end(), line)) << line;
  }
}

}  // namespace
}  // namespace kiz
