/*
 * Runs the verifier on small question files and compares the index it leaves, byte for byte, with
 * expected ones, then reads indexes back through the library's own readers. The fixture holds one
 * program on a recording console and a scratch directory; index_of is the path from question bytes
 * to index bytes, going through T.QST and T.INX. Each test body starts from a fresh fixture, but
 * calls within one body overwrite the same two files. The later tests go full circle, using the
 * stored offsets to fetch the questions again.
 */
#include "bank/index_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bank/bank_testing.h"
#include "bank/verifier.h"
#include "core/console_testing.h"

namespace kiz {
namespace {

// The offsets expected below come from these lengths with CR LF: "~35" and the empty line take 5 +
// 2 bytes, so the first question starts at 7; its block with the empty line after it takes 70, so
// the second starts at 77, and the whole is 109 bytes.
const std::string kSmallFile =
    dos_lines({"~35", "", ";;Quelle est la capitale de la France ?", "#Paris", "#Lyon",
               "#Marseille", "", ";;Combien font 2 + 2 ?", "#4", "#5"});

// The literals are cut after each \x01 because a hex escape swallows the hex digits that follow:
// "\x012" would be the single byte 0x12, not byte 1 and a '2'.
const std::string kSmallIndex =
    "\x01"
    "2                \r\n"
    "\x01"
    "109\r\n"
    "\x01"
    "35\r\n"
    "\x01"
    "7\x01"
    "3\r\n"
    "\x01"
    "77\x01"
    "2\r\n";

struct IndexTest : ::testing::Test {
  ScratchDir dir;
  // Members are built in this order, and console takes the clock while p takes both, so the clock
  // must stay first and p last.
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 1};
  IndexTest() { console.output_is_file = true; }  // /V's bytes as a pipe gets them

  // Verifies T.QST; the index it leaves, or "<missing>".
  std::string index_of(const std::string& question_bytes) {
    write_file_bytes("T.QST", question_bytes);
    RunResult r = run_with_options(p, {"T", "/V"}, build_index);
    EXPECT_TRUE(r.ended);
    // Two line breaks are all that a run without faults prints, so a question file the verifier
    // complains about fails here, before its index is compared.
    EXPECT_EQ("\r\n\r\n", r.output);
    return read_file_bytes("T.INX");
  }
};

// Filler lines (never a question, answer or time line) up to the given size.
void pad_to(std::string& file, std::size_t size, const char* line_end = "\r\n") {
  // The gap to fill must be zero or at least one line end long, since left - end_size is unsigned.
  std::size_t end_size = std::string(line_end).size();
  while (file.size() < size) {
    std::size_t left = size - file.size();
    // A full filler takes 52 bytes with CR LF and is used only from 62 bytes left, so at least 10
    // remain for the last line, which lands exactly on size. From 7 to 967, that makes 18 fillers
    // of 52 bytes and one of 24.
    std::size_t text = left > 61 ? 50 : left - end_size;
    file += std::string(text, 'x') + line_end;
  }
  ASSERT_EQ(size, file.size());
}

TEST_F(IndexTest, SmallFileGivesItsIndexAndTwoLineBreaks) {
  // The index's second number is this size, so an edit to the sample text shows up here first.
  ASSERT_EQ(109u, kSmallFile.size());
  EXPECT_EQ(kSmallIndex, index_of(kSmallFile));
}

TEST_F(IndexTest, HeaderAndEntriesReadBack) {
  write_file_bytes("T.INX", kSmallIndex);
  auto index = TextStream::open("T.INX", TextStream::Mode::kRead);
  ASSERT_NE(nullptr, index);
  std::optional<IndexHeader> h = read_index_header(*index);
  ASSERT_TRUE(h);
  EXPECT_EQ(2, h->question_count);
  EXPECT_EQ(109, h->question_length);
  EXPECT_EQ(35, h->time_limit);
  std::optional<IndexEntry> e = read_index_entry(*index);
  ASSERT_TRUE(e);
  EXPECT_EQ(7, e->offset);
  EXPECT_EQ(3, e->answer_count);
  e = read_index_entry(*index);
  ASSERT_TRUE(e);
  EXPECT_EQ(77, e->offset);
  EXPECT_EQ(2, e->answer_count);
  // A third read finds the end of the file and gives nothing, which is how a reader can tell that
  // the entries are over.
  EXPECT_FALSE(read_index_entry(*index));

  // The second header line is empty here, without even its leading byte, and the strict reader
  // refuses the whole header.
  write_file_bytes("BAD.INX",
                   "\x01"
                   "12\r\n\r\n");
  auto bad = TextStream::open("BAD.INX", TextStream::Mode::kRead);
  ASSERT_NE(nullptr, bad);
  EXPECT_FALSE(read_index_header(*bad));
  // A blank stands where byte 1 must separate the offset from the answer count.
  write_file_bytes("BAD.INX",
                   "\x01"
                   "7 3\r\n");
  bad = TextStream::open("BAD.INX", TextStream::Mode::kRead);
  ASSERT_NE(nullptr, bad);
  EXPECT_FALSE(read_index_entry(*bad));
}

TEST_F(IndexTest, TheWrittenIndexIsTheOneTheTestReadsBack) {
  IndexContents contents;
  contents.question_count = 2;
  contents.question_length = 109;
  // The time travels as the text of its line, not as a number, and its "\n" comes out as CR LF in
  // the index.
  contents.time_text = "35\n";
  contents.entries = {{7, 3}, {77, 2}};
  EXPECT_EQ(kSmallIndex, index_bytes(contents));
  write_file_bytes("W.INX", index_bytes(contents));

  auto index = TextStream::open("W.INX", TextStream::Mode::kRead);
  ASSERT_NE(nullptr, index);
  IndexHeader h = read_run_header(*index);
  EXPECT_EQ(2, h.question_count);
  EXPECT_EQ(109, h.question_length);
  EXPECT_EQ(35, h.time_limit);
  // The entries are read from where read_run_header left the stream, so the header must be taken
  // first. The 2 is the number of entries wanted and the 5 the most answers one may have.
  std::optional<std::vector<IndexEntry>> entries = read_index_entries(*index, 2, 5);
  ASSERT_TRUE(entries);
  ASSERT_EQ(2u, entries->size());
  EXPECT_EQ(77, (*entries)[1].offset);
  EXPECT_EQ(2, (*entries)[1].answer_count);
}

// The test run takes each header number after the line's first byte, and a
// header line that is missing as empty; an entry it cannot trust refuses all.
TEST_F(IndexTest, HowTheTestReadsTheHeaderAndTheEntries) {
  struct Case {
    const char* what;
    std::string bytes;
    int16_t count, minutes;
    int32_t length;
    int entries;  // asked for; -1 when the entries are refused
  } cases[] = {
      {"any first byte",
       "x2\r\n*109\r\n 35\r\n\x01"
       "7\x01"
       "3\r\n",
       2, 35, 109, 1},
      {"lines missing",
       "\x01"
       "4\r\n",
       4, 0, 0, -1},
      {"six answers",
       "\x01"
       "1\r\n\x01"
       "9\r\n\x01"
       "5\r\n\x01"
       "0\x01"
       "6\r\n",
       1, 5, 9, -1},
      {"one separator",
       "\x01"
       "1\r\n\x01"
       "9\r\n\x01"
       "5\r\n\x01"
       "0 2\r\n",
       1, 5, 9, -1},
      {"no answer",
       "\x01"
       "1\r\n\x01"
       "9\r\n\x01"
       "5\r\n\x01"
       "0\x01"
       "0\r\n",
       1, 5, 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_bytes("R.INX", c.bytes);
    auto index = TextStream::open("R.INX", TextStream::Mode::kRead);
    ASSERT_NE(nullptr, index);
    IndexHeader h = read_run_header(*index);
    EXPECT_EQ(c.count, h.question_count);
    EXPECT_EQ(c.length, h.question_length);
    EXPECT_EQ(c.minutes, h.time_limit);
    // A refused case asks for as many entries as its header announces, so "lines missing" wants 4
    // and finds none. The first case asks for 1 although its header says 2, as it holds a single
    // entry.
    std::optional<std::vector<IndexEntry>> entries =
        read_index_entries(*index, c.entries < 0 ? h.question_count : c.entries, 5);
    EXPECT_EQ(c.entries >= 0, entries.has_value());
  }
}

TEST_F(IndexTest, TimeCommentKeptAndCtrlZCounted) {
  // The first line takes 29 bytes, hence the offset; the question and answers bring the file to
  // 42, and the Ctrl+Z makes the 43 of the header.
  std::string file = dos_lines({"~20  (minutes pour ce test)", ";;Q", "#a", "#b"}) + "\x1A";
  EXPECT_EQ(
      "\x01"
      "1                \r\n"
      "\x01"
      "43\r\n"
      "\x01"
      "20  (minutes pour ce test)\r\n"
      "\x01"
      "29\x01"
      "2\r\n",
      index_of(file));
}

// Where the question line ends decides between its own first byte and the
// line feed just before it.
TEST_F(IndexTest, OffsetBelowAndFromByteThousand) {
  struct Case {
    std::size_t start;
    std::string question;  // its text, ";;" included
    int32_t offset;
  } cases[] = {
      {967, ";;" + std::string(28, 'q'), 967},    // ends at 999
      {968, ";;" + std::string(28, 'q'), 967},    // ends at 1000
      {1200, ";;" + std::string(28, 'q'), 1199},  // ends at 1232
  };
  for (const Case& c : cases) {
    // The question line is 32 bytes with its CR LF, so a start at 968 ends at 1000 and the index
    // holds 967, the line feed before it.
    std::string file = dos_lines({"~35", ""});
    pad_to(file, c.start);
    file += dos_lines({c.question, "#a", "#b"});
    std::string index = index_of(file);
    std::string entry = "\x01" + std::to_string(c.offset) +
                        "\x01"
                        "2\r\n";
    // Only the tail is compared, as the header changes with the padding.
    EXPECT_EQ(entry, index.substr(index.size() - entry.size())) << c.start;

    auto questions = TextStream::open("T.QST", TextStream::Mode::kRead);
    ASSERT_NE(nullptr, questions);
    // The reader must give the same question from either kind of offset, and leave the stream at
    // its first answer.
    EXPECT_EQ(c.question + "\n", read_question_at(*questions, c.offset, false).value_or("?"));
    EXPECT_EQ("#a\n", questions->read_line().value_or("?"));
  }
}

// Builds a file of 30 questions running past byte 1000 with the given line
// end, verifies it and walks its index.
TEST_F(IndexTest, QuestionsOnBothSidesOfByteThousandReadBack) {
  for (const char* line_end : {"\r\n", "\n"}) {
    std::string file = std::string("~12") + line_end;
    for (int k = 1; k <= 30; ++k) {
      file += ";;Question " + std::to_string(k) + " ?" + line_end;
      // Gives 2 to 5 answers in turn: 3 for question 1, 5 for question 3, 2 for question 4.
      for (int a = 0; a < 2 + k % 4; ++a)
        file += "#R" + std::to_string(k) + "." + std::to_string(a) + line_end;
      file += line_end;
    }
    // Without this size, no question might lie past byte 1000 and the test would prove nothing.
    ASSERT_GT(file.size(), 1100u);
    // Called for the T.INX it leaves on disk, which walk_index opens by name.
    index_of(file);
    std::vector<IndexedQuestion> shown = walk_index("T.QST", "T.INX");
    EXPECT_EQ(questions_in(file), shown) << "line end " << (line_end[1] ? "CR LF" : "LF");
    // Two empty lists would compare equal above, so the count is checked as well.
    ASSERT_EQ(30u, shown.size());
  }
}

}  // namespace
}  // namespace kiz
