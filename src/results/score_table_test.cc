#include "results/score_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "results/scores_testing.h"

namespace kiz {
namespace {

// One newcomer after the other, from an empty table, ties and the tenth
// place included: the rule leaves what the plain rewrite of it leaves.
TEST(ScoreTableTest, TableAfterIsTheInsertionRuleOneNewcomerAtATime) {
  std::mt19937 random(31);
  for (int round = 0; round < 20; ++round) {
    std::vector<Newcomer> newcomers;
    int count = 1 + static_cast<int>(random() % 16);
    for (int i = 0; i < count; ++i)
      newcomers.push_back({"N" + std::to_string(i), 1 + static_cast<int>(random() % 100)});
    std::vector<std::string> expected = tables_one_at_a_time(newcomers);
    std::string table;
    for (std::size_t i = 0; i < newcomers.size(); ++i) {
      table = table_after(table, new_entry(newcomers[i].name, newcomers[i].score),
                          static_cast<float>(newcomers[i].score));
      ASSERT_EQ(expected[i], table) << "round " << round << ", newcomer " << i;
    }
  }
}

// Lines the program never writes are passed over, the entries after them
// kept byte for byte with their own line ends.
TEST(ScoreTableTest, LinesThatAreNoEntryArePassedOver) {
  const std::string ann = new_entry("Ann", 90), bob = new_entry("Bob", 50);
  const std::string before = "rubbish\r\n" + ann + "\r\n" + std::string(80, 'x') + "\r\n" +
                             new_entry("Zero", 0) + "\r\n" + bob + "\n";
  EXPECT_EQ((std::vector<std::string>{ann + "\n", bob + "\n"}), table_lines(before, 10));
  EXPECT_EQ(ann + "\r\n" + new_entry("Cy", 70) + "\r\r\n" + bob + "\r\n",
            table_after(before, new_entry("Cy", 70), 70.5f));
}

TEST(ScoreTableTest, RecordReadsBackAndADamagedOneIsNone) {
  TableRecord r;
  r.version = 12;
  r.before.current = {100, 250};
  r.before.table = new_entry("Ann", 90);
  r.after.current = {100, 400};
  r.after.previous = {400, 401};
  r.after.table = new_entry("Ann", 90) + "\r\r\n" + new_entry("Bob", 50);
  const std::string bytes = record_bytes(r);
  std::optional<TableRecord> back = parse_record(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(bytes, record_bytes(*back));
  EXPECT_EQ(r.after.table, state_of(back, r.after.table)->table);
  EXPECT_TRUE(state_of(back, r.after.table)->holds(400));
  EXPECT_FALSE(state_of(back, r.before.table)->holds(300));
  EXPECT_FALSE(state_of(back, "another table"));
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, bytes.size() - 1})
    EXPECT_FALSE(parse_record(bytes.substr(0, cut))) << cut;
  EXPECT_FALSE(parse_record(bytes + "x"));
  EXPECT_EQ("T.SCO.pos", record_name("T.SCO"));
}

// With the key of a protected directory the record carries its seal: a
// record rewritten by hand, another key's, or one without a seal speaks for
// no table. Without a key both forms read, and a table line that begins
// like the seal is no seal.
TEST(ScoreTableTest, ASealedRecordHoldsOnlyAsWritten) {
  const std::string key(32, 'k');
  TableRecord r;
  r.after.current = {0, 120};
  r.after.table = new_entry("sceau Ann", 90);
  r.before = r.after;
  const std::string plain = record_bytes(r);
  const std::string sealed = record_bytes(r, key);
  EXPECT_TRUE(sealed.starts_with(plain));
  EXPECT_EQ(plain.size() + 6 + 64 + 1, sealed.size());
  ASSERT_TRUE(parse_record(sealed, key));
  EXPECT_EQ(r.after.table, parse_record(sealed, key)->after.table);
  EXPECT_TRUE(parse_record(sealed));
  EXPECT_TRUE(parse_record(plain));
  EXPECT_FALSE(parse_record(plain, key));
  EXPECT_FALSE(parse_record(sealed, std::string(32, 'x')));
  std::string forged = sealed;
  forged.replace(forged.find("90"), 2, "99");
  EXPECT_FALSE(parse_record(forged, key));
}

}  // namespace
}  // namespace kiz
