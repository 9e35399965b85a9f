#include "files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "files/doomed_files.h"
#include "files/files_testing.h"

namespace kiz {
namespace {

// What a neighbour can plant at a name, and what each open makes of it. No
// open may block: a FIFO without a writer would hang a blocking one.
TEST(OpenTestFileTest, TakesRegularFilesOnlyAndWritesThroughNoLink) {
  ScratchDir dir;
  write_file_bytes("victim", "intact");
  ASSERT_EQ(0, ::symlink("victim", "link"));
  ASSERT_EQ(0, ::symlink("/dev/null", "null"));
  ASSERT_EQ(0, ::mkfifo("fifo", 0666));
  ASSERT_EQ(0, ::mkdir("dir", 0777));
  write_file_bytes("plain", "text");
  struct Case {
    const char* name;
    int flags;
    int error;  // 0: opened
  } cases[] = {
      {"plain", O_RDONLY, 0},
      {"plain", O_RDWR, 0},
      {"link", O_RDONLY, 0},  // a file only read may be a link
      {"link", O_RDWR, ELOOP},
      {"link", O_WRONLY | O_APPEND | O_CREAT, ELOOP},
      {"link", O_RDWR | O_CREAT | O_TRUNC, ELOOP},
      {"null", O_RDONLY, EINVAL},
      {"null", O_RDWR, ELOOP},
      {"fifo", O_RDONLY, EINVAL},
      {"fifo", O_RDWR, EINVAL},
      {"fifo", O_WRONLY, ENXIO},  // no reader: refused by the open itself
      {"dir", O_RDONLY, EISDIR},
      {"dir", O_RDWR, EISDIR},
      {"missing", O_RDONLY, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
    errno = 0;
    int fd = open_test_file(c.name, c.flags);
    if (c.error == 0) {
      ASSERT_GE(fd, 0);
      EXPECT_EQ(0, ::fcntl(fd, F_GETFL) & O_NONBLOCK);
      EXPECT_NE(0, ::fcntl(fd, F_GETFD) & FD_CLOEXEC);
      ::close(fd);
    } else {
      EXPECT_EQ(-1, fd);
      EXPECT_EQ(c.error, errno);
    }
  }
  EXPECT_EQ("intact", read_file_bytes("victim"));
}

TEST(DescribeWriteErrorTest, FullDiskInFrenchElseTheSystemText) {
  EXPECT_EQ("disque plein", describe_write_error(ENOSPC));
  EXPECT_EQ("Input/output error", describe_write_error(EIO));
}

struct ReplacementTest : ::testing::Test {
  ScratchDir dir;
  ~ReplacementTest() override { clear_file_faults(); }
};

// The new table is readable by all, as every table kiz makes, whatever mode
// the old one had.
TEST_F(ReplacementTest, NewContentTakesThePlaceOfTheOldWithTheTablesOwnMode) {
  write_file_bytes("T.SCO", "old");
  ASSERT_EQ(0, ::chmod("T.SCO", 0600));
  int reader = ::open("T.SCO", O_RDONLY);
  EXPECT_EQ(0, replace_file("T.SCO", "new table"));
  EXPECT_EQ("new table", read_file_bytes("T.SCO"));
  struct stat st;
  ASSERT_EQ(0, ::stat("T.SCO", &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
  // Whoever had the old one open still reads it whole.
  char buf[8] = {};
  EXPECT_EQ(3, ::read(reader, buf, sizeof buf));
  EXPECT_EQ("old", std::string(buf));
  ::close(reader);
  EXPECT_EQ(std::vector<std::string>{"T.SCO"}, names_here());
  EXPECT_EQ(0, replace_file("NEW.INX", "x"));
  EXPECT_EQ("x", read_file_bytes("NEW.INX"));
}

// A new file that must not replace one: written whole when the name is
// free; when it is taken, even after begin, the file there stays and the new
// one goes.
TEST_F(ReplacementTest, ANewFileNeverReplacesOne) {
  EXPECT_EQ(0, write_new_file("NOM.QST", "imported"));
  EXPECT_EQ("imported", read_file_bytes("NOM.QST"));
  EXPECT_EQ(EEXIST, write_new_file("NOM.QST", "again"));
  EXPECT_EQ("imported", read_file_bytes("NOM.QST"));
  std::unique_ptr<Replacement> r = Replacement::begin("LATE.QST");
  ASSERT_NE(nullptr, r);
  write_file_bytes("LATE.QST", "the author's");
  EXPECT_EQ(EEXIST, r->commit("imported", true));
  EXPECT_EQ("the author's", read_file_bytes("LATE.QST"));
  EXPECT_EQ((std::vector<std::string>{"LATE.QST", "NOM.QST"}), names_here());
}

// What a writer killed before its commit leaves goes; what only looks a bit
// like it, or is no regular file, stays.
TEST_F(ReplacementTest, TheNewFilesLeftBesideAFileGoAndNothingElse) {
  ASSERT_EQ(0, ::mkdir("sub", 0777));
  for (const char* name : {"T.SCO", "T.SCO.a1B2c3", "T.SCO.abcde", "T.SCO.abcdefg", "T.SCO.ab-def",
                           "U.SCO.abcdef", "sub/T.SCO.zzzzzz"})
    write_file_bytes(name, "x");
  ASSERT_EQ(0, ::mkdir("T.SCO.dirdir", 0777));
  ASSERT_EQ(0, ::symlink("T.SCO", "T.SCO.lnklnk"));
  remove_left_replacements("T.SCO");
  EXPECT_EQ((std::vector<std::string>{"T.SCO", "T.SCO.ab-def", "T.SCO.abcde", "T.SCO.abcdefg",
                                      "T.SCO.dirdir", "T.SCO.lnklnk", "U.SCO.abcdef", "sub"}),
            names_here());
  remove_left_replacements("sub/T.SCO");
  EXPECT_EQ("<missing>", read_file_bytes("sub/T.SCO.zzzzzz"));
}

TEST_F(ReplacementTest, ALinkIsReplacedAndItsTargetLeftAlone) {
  write_file_bytes("victim", "intact");
  ASSERT_EQ(0, ::symlink("victim", "T.INX"));
  EXPECT_EQ(0, replace_file("T.INX", "index"));
  struct stat st;
  ASSERT_EQ(0, ::lstat("T.INX", &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("index", read_file_bytes("T.INX"));
  EXPECT_EQ("intact", read_file_bytes("victim"));

  ASSERT_EQ(0, ::mkdir("D.INX", 0777));
  EXPECT_EQ(EISDIR, replace_file("D.INX", "index"));
  ASSERT_EQ(0, ::mkfifo("F.INX", 0666));
  EXPECT_EQ(EINVAL, replace_file("F.INX", "index"));
}

// A failure at any step leaves the old file as it was and nothing beside it.
TEST_F(ReplacementTest, AFailedStepLeavesTheOldFileWhole) {
  using Step = FileFault::Step;
  struct Case {
    const char* what;
    FileFault fault;
  } cases[] = {
      {"full disk at once", {Step::kWrite, "T.SCO", ENOSPC, 0}},
      {"short write, then a full disk", {Step::kWrite, "T.SCO", ENOSPC, 4}},
      {"sync fails", {Step::kSync, "T.SCO", EIO, 0}},
      {"rename fails", {Step::kRename, "T.SCO", EACCES, 0}},
      {"no new file can be made", {Step::kCreate, "T.SCO", EACCES, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_bytes("T.SCO", "the old table");
    clear_file_faults();
    inject_file_fault(c.fault);
    EXPECT_EQ(c.fault.error, replace_file("T.SCO", "a new and longer table"));
    EXPECT_EQ("the old table", read_file_bytes("T.SCO"));
    EXPECT_EQ(std::vector<std::string>{"T.SCO"}, names_here());
  }
}

// A signal before the commit takes the new file with it; after the commit
// nothing is on the list.
TEST_F(ReplacementTest, TheNewFileIsOnTheSignalListUntilCommitted) {
  std::unique_ptr<Replacement> r = Replacement::begin("T.INX");
  ASSERT_NE(nullptr, r);
  std::string made = r->new_path();
  EXPECT_EQ(0u, made.rfind("T.INX.", 0));
  EXPECT_NE("<missing>", read_file_bytes(made));
  remove_doomed_files();
  EXPECT_EQ("<missing>", read_file_bytes(made));
  r.reset();

  r = Replacement::begin("T.INX");
  ASSERT_EQ(0, r->commit("index"));
  remove_doomed_files();
  EXPECT_EQ("index", read_file_bytes("T.INX"));
}

TEST(WriteAllTest, GoesOnAfterAShortWriteAndTellsAFailure) {
  ScratchDir dir;
  int fd = ::open("out", O_WRONLY | O_CREAT, 0666);
  EXPECT_TRUE(write_all(fd, "out", "abc"));
  inject_file_fault({FileFault::Step::kWrite, "out", ENOSPC, 2});
  errno = 0;
  EXPECT_FALSE(write_all(fd, "out", "defg"));
  EXPECT_EQ(ENOSPC, errno);
  clear_file_faults();
  ::close(fd);
  EXPECT_EQ("abcde", read_file_bytes("out"));
}

// A journal line is added whole or not at all: under a file-size limit
// that it would cross it is not begun (and the run is not killed by
// SIGXFSZ), and a write that fails part way is taken back.
TEST(AppendWholeTest, NoPieceOfALineIsLeft) {
  ScratchDir dir;
  write_file_bytes("journal", std::string(150, 'x'));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit low = {100, 200};
    if (::setrlimit(RLIMIT_FSIZE, &low) != 0) ::_exit(10);
    raise_file_size_limit();
    if (file_size_limit() != 200) ::_exit(11);
    int fd = ::open("journal", O_WRONLY | O_APPEND);
    bool crossed = append_whole(fd, "journal", 150, std::string(60, 'a'));
    if (crossed || errno != EFBIG) ::_exit(12);
    if (!append_whole(fd, "journal", 150, std::string(40, 'b'))) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(std::string(150, 'x') + std::string(40, 'b'), read_file_bytes("journal"));

  int fd = ::open("journal", O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  inject_file_fault({FileFault::Step::kWrite, "journal", ENOSPC, 7});
  EXPECT_FALSE(append_whole(fd, "journal", 190, "un 2e morceau\r\n"));
  EXPECT_EQ(ENOSPC, errno);
  clear_file_faults();
  ::close(fd);
  EXPECT_EQ(190u, read_file_bytes("journal").size());
}

// A lock is let go at once, also where the file stays open past the close
// (here a second descriptor of the same open, as an SMB client keeps its
// handle of the file a moment for the next open): another open takes it.
TEST(CloseLockedFileTest, LetsGoOfTheLockWhereTheOpenOutlivesTheClose) {
  ScratchDir dir;
  write_file_bytes("journal", "");
  int held = ::open("journal", O_WRONLY);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(lock_file_range(held, F_WRLCK, kLockRegion, 1, 0));
  int kept = ::dup(held);
  ASSERT_GE(kept, 0);
  EXPECT_EQ(0, close_locked_file(held));
  int other = ::open("journal", O_WRONLY);
  ASSERT_GE(other, 0);
  EXPECT_TRUE(lock_file_range(other, F_WRLCK, kLockRegion, 1, 0));
  ::close(other);
  ::close(kept);
}

// A run's lock on its own file holds off another run and an older copy's
// lock of the whole file, and locks none of the bytes a file holds: on an
// SMB share, where locks are mandatory, the live view reads a held answer
// file through an open of its own.
TEST(LockRunFileTest, ExcludesRunsAndLocksNoByteOfTheFile) {
  ScratchDir dir;
  write_file_bytes("12.ASW", "B \r\n* \r\n");
  int held = ::open("12.ASW", O_RDWR);
  int other = ::open("12.ASW", O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(lock_run_file(held, F_WRLCK, 0));
  EXPECT_FALSE(lock_run_file(other, F_RDLCK, 0));
  EXPECT_FALSE(lock_file_range(other, F_RDLCK, 0, 0, 0));
  struct flock query {};
  query.l_type = F_RDLCK;
  query.l_whence = SEEK_SET;
  query.l_start = 0;
  query.l_len = kLockRegion;
  ASSERT_EQ(0, ::fcntl(other, F_OFD_GETLK, &query));
  EXPECT_EQ(F_UNLCK, query.l_type);
  EXPECT_EQ(0, close_locked_file(held));
  EXPECT_TRUE(lock_run_file(other, F_RDLCK, 0));
  ::close(other);
}

// The pause between two asks for a lock: short at first, so that two
// candidates finishing together hardly wait, longer as the wait lasts, never
// past the longest with its share, and not the same for two processes.
TEST(AskPauseTest, GrowsFromAFewMillisecondsToAQuarterOfASecondAndDiffersByProcess) {
  EXPECT_LE(ask_pause_ms(0, 1), 15);
  EXPECT_GE(ask_pause_ms(20, 1), 250);
  bool differ = false;
  for (int asks = 0; asks < 100; ++asks) {
    EXPECT_LE(ask_pause_ms(asks, 7), 375) << asks;
    EXPECT_LE(ask_pause_ms(asks, 7) * 2 / 3, ask_pause_ms(asks + 1, 7) + 1) << asks;
    differ = differ || ask_pause_ms(asks, 7) != ask_pause_ms(asks, 8);
  }
  EXPECT_TRUE(differ);
}

// Reads around the cache go by whole blocks from a block's start and stop
// at the file's end; a read that fails part way keeps what came before it
// where asked to; a missing file is told from a failed read.
TEST(ReadAroundCacheTest, ReadsWholeBlocksToTheEndAndTellsAFailedRead) {
  ScratchDir dir;
  std::string text(5000, 'a');
  text.replace(kDirectBlock, 4, "fin.");
  write_file_bytes("journal", text);
  struct Block {
    explicit Block(std::size_t size)
        : bytes(static_cast<char*>(::operator new (size, std::align_val_t{kDirectBlock}))) {}
    ~Block() { ::operator delete (bytes, std::align_val_t{kDirectBlock}); }
    char* bytes;
  } buffer(2 * kDirectBlock);
  ssize_t n = read_around_cache("journal", kDirectBlock, buffer.bytes, 2 * kDirectBlock);
  ASSERT_EQ(static_cast<ssize_t>(5000 - kDirectBlock), n);
  EXPECT_EQ("fin.", std::string(buffer.bytes, 4));
  EXPECT_EQ(5000, read_around_cache("journal", 0, buffer.bytes, 2 * kDirectBlock));

  inject_file_fault({FileFault::Step::kRead, "journal", EIO, 4500});
  int error = 0;
  EXPECT_EQ(4500, read_around_cache("journal", 0, buffer.bytes, 2 * kDirectBlock, &error));
  EXPECT_EQ(EIO, error);
  errno = 0;
  EXPECT_EQ(-1, read_around_cache("journal", 0, buffer.bytes, 2 * kDirectBlock));
  EXPECT_EQ(EIO, errno);
  clear_file_faults();

  EXPECT_EQ(-1, read_around_cache("nowhere", 0, buffer.bytes, kDirectBlock, &error));
  EXPECT_EQ(ENOENT, errno);
}

}  // namespace
}  // namespace kiz
