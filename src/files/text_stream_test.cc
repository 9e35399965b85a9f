#include "files/text_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/files_testing.h"

namespace kiz {
namespace {

using Mode = TextStream::Mode;

// Every line the stream gives, each with the disk position just after it.
struct Line {
  std::string text;
  int32_t position;
  bool operator==(const Line&) const = default;
};

std::vector<Line> read_all(const std::string& bytes, std::size_t max_chars = 74) {
  write_file_bytes("in.txt", bytes);
  auto stream = TextStream::open("in.txt", Mode::kRead);
  EXPECT_NE(nullptr, stream);
  std::vector<Line> lines;
  if (!stream) return lines;
  while (auto line = stream->read_line(max_chars)) lines.push_back({*line, stream->tell()});
  return lines;
}

void PrintTo(const Line& l, std::ostream* os) {
  *os << ::testing::PrintToString(l.text) << "@" << l.position;
}

TEST(TextStreamTest, ReadsDosLinesWithTheirPositions) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Line> lines;
  } cases[] = {
      {"crlf", "ab\r\n\r\ncd\r\n", {{"ab\n", 4}, {"\n", 6}, {"cd\n", 10}}},
      {"last line without end", "ab\r\ncd", {{"ab\n", 4}, {"cd", 6}}},
      {"lone lf", "ab\ncd\n", {{"ab\n", 3}, {"cd\n", 6}}},
      {"lone cr stays", "a\rb\r\n", {{"a\rb\n", 5}}},
      {"cr cr lf", "a\r\r\n", {{"a\r\n", 4}}},
      {"cr at end of file", "a\r", {{"a\r", 2}}},
      {"ctrl-z ends the text",
       "ab\r\ncd\x1A"
       "ef\r\n",
       {{"ab\n", 4}, {"cd", 7}}},
      {"ctrl-z at line start", "ab\r\n\x1A\r\n", {{"ab\n", 4}}},
      {"cr then ctrl-z",
       "a\r\x1A"
       "b",
       {{"a\r", 3}}},
      {"nul bytes kept", std::string("a\0b\r\n", 5), {{std::string("a\0b\n", 4), 5}}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lines, read_all(c.bytes)) << c.name;
}

TEST(TextStreamTest, BoundCutsLongLines) {
  ScratchDir dir;
  std::string a73(73, 'a'), a74(74, 'a'), a75(75, 'a');
  // 73 characters and the line end fit in 74; one more and the read is cut,
  // the rest coming back as the next line.
  EXPECT_EQ((std::vector<Line>{{a73 + "\n", 75}}), read_all(a73 + "\r\n"));
  EXPECT_EQ((std::vector<Line>{{a74, 74}, {"\n", 76}}), read_all(a74 + "\r\n"));
  EXPECT_EQ((std::vector<Line>{{a74, 74}, {"a\n", 77}}), read_all(a75 + "\r\n"));
  // A lone CR at the bound: the byte after it is still there for the next read.
  EXPECT_EQ((std::vector<Line>{{"abc\r", 4}, {"d\n", 6}}), read_all("abc\rd\n", 4));
  EXPECT_EQ((std::vector<Line>{{"abc\n", 5}}), read_all("abc\r\n", 4));
  // Asking the length between the two reads must not lose that byte.
  write_file_bytes("in.txt", "abc\rd\n");
  auto s = TextStream::open("in.txt", Mode::kRead);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ("abc\r", s->read_line(4).value_or("?"));
  EXPECT_EQ(6, s->length());
  EXPECT_EQ("d\n", s->read_line(4).value_or("?"));
}

TEST(TextStreamTest, SeekRestartsAfterCtrlZ) {
  ScratchDir dir;
  write_file_bytes("in.txt", "ab\x1A\r\ncd\r\n");
  auto s = TextStream::open("in.txt", Mode::kRead);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ("ab", s->read_line().value_or("?"));
  EXPECT_FALSE(s->read_line());
  EXPECT_EQ(9, s->length());
  ASSERT_TRUE(s->seek(5));
  EXPECT_EQ("cd\n", s->read_line().value_or("?"));
  EXPECT_EQ(9, s->tell());
}

TEST(TextStreamTest, WritesCrLf) {
  ScratchDir dir;
  auto s = TextStream::open("out.txt", Mode::kWrite);
  ASSERT_NE(nullptr, s);
  EXPECT_TRUE(s->write("a\nb"));
  EXPECT_EQ(4, s->tell());
  EXPECT_TRUE(s->write("\r\n\n"));
  EXPECT_EQ(9, s->tell());
  EXPECT_EQ(9, s->length());
  s.reset();
  EXPECT_EQ("a\r\nb\r\r\n\r\n", read_file_bytes("out.txt"));
}

// The same steps on a plain stream and on the one the test seam reads
// through (a read fault aimed far past the file), which must not differ.
TEST(TextStreamTest, ReadWriteSeekTruncate) {
  for (bool through_seam : {false, true}) {
    SCOPED_TRACE(through_seam ? "through the seam" : "plain");
    ScratchDir dir;
    clear_file_faults();
    if (through_seam) inject_file_fault({FileFault::Step::kRead, "rw.txt", EIO, 1 << 20});
    auto s = TextStream::open("rw.txt", Mode::kCreateReadWrite);
    ASSERT_NE(nullptr, s);
    ASSERT_TRUE(
        s->write("                  \n\x01"
                 "109\n"));
    EXPECT_EQ(26, s->length());
    // Written over in place, the way a header is filled in at the end.
    ASSERT_TRUE(s->seek(0));
    ASSERT_TRUE(
        s->write("\x01"
                 "2"));
    ASSERT_TRUE(s->seek(0));
    EXPECT_EQ(
        "\x01"
        "2                \n",
        s->read_line().value_or("?"));
    // Reading, then writing at the position reached, then reading again.
    EXPECT_TRUE(s->write("X"));
    EXPECT_EQ(21, s->tell());
    ASSERT_TRUE(s->seek(20));
    EXPECT_EQ("X109\n", s->read_line().value_or("?"));
    // Cut in the middle of what is buffered for reading: the cut bytes are gone.
    ASSERT_TRUE(s->seek(0));
    EXPECT_TRUE(s->read_line());
    ASSERT_TRUE(s->truncate(22));
    EXPECT_EQ(22, s->length());
    EXPECT_EQ("X1", s->read_line().value_or("?"));
    EXPECT_FALSE(s->read_line());
    s.reset();
    EXPECT_EQ(
        "\x01"
        "2                \r\nX1",
        read_file_bytes("rw.txt"));
  }
  clear_file_faults();
}

// A read that fails in the middle of a file (EIO from a network drive) ends
// the lines as the end of the file would, but says so; the line it cut is
// dropped, and a seek reads again.
TEST(TextStreamTest, AReadErrorIsNoEndOfFile) {
  ScratchDir dir;
  write_file_bytes("in.txt", "one\r\ntwo\r\nthree\r\n");
  {
    auto whole = TextStream::open("in.txt", Mode::kRead);
    ASSERT_NE(nullptr, whole);
    while (whole->read_line()) {
    }
    EXPECT_EQ(0, whole->read_error());
  }
  inject_file_fault({FileFault::Step::kRead, "in.txt", EIO, 7});
  auto s = TextStream::open("in.txt", Mode::kRead);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ("one\n", s->read_line().value_or("?"));
  EXPECT_EQ(0, s->read_error());
  EXPECT_FALSE(s->read_line());  // "tw" read, then the error
  EXPECT_EQ(EIO, s->read_error());
  EXPECT_FALSE(s->read_line());
  ASSERT_TRUE(s->seek(0));
  EXPECT_EQ(0, s->read_error());
  EXPECT_EQ("one\n", s->read_line().value_or("?"));
  clear_file_faults();
}

TEST(TextStreamTest, OpenModes) {
  ScratchDir dir;
  EXPECT_EQ(nullptr, TextStream::open("missing.txt", Mode::kRead));
  EXPECT_EQ(nullptr, TextStream::open("missing.txt", Mode::kReadWrite));

  write_file_bytes("old.txt", "keep\r\n");
  EXPECT_EQ(nullptr, TextStream::open("old.txt", Mode::kCreateNew));
  EXPECT_EQ("keep\r\n", read_file_bytes("old.txt"));
  EXPECT_NE(nullptr, TextStream::open("old.txt", Mode::kReadWrite));
  EXPECT_EQ("keep\r\n", read_file_bytes("old.txt"));
  auto fresh = TextStream::open("new.txt", Mode::kCreateNew);
  ASSERT_NE(nullptr, fresh);
  EXPECT_TRUE(fresh->write("x\n"));
  fresh.reset();
  EXPECT_EQ("x\r\n", read_file_bytes("new.txt"));
  EXPECT_NE(nullptr, TextStream::open("old.txt", Mode::kCreateReadWrite));
  EXPECT_EQ("", read_file_bytes("old.txt"));

  ASSERT_EQ(0, ::mkdir("sub", 0777));
  for (Mode m :
       {Mode::kRead, Mode::kWrite, Mode::kReadWrite, Mode::kCreateReadWrite, Mode::kCreateNew}) {
    EXPECT_EQ(nullptr, TextStream::open("sub", m)) << static_cast<int>(m);
  }
}

}  // namespace
}  // namespace kiz
