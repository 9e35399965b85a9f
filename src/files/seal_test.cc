#include "files/seal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "files/files_testing.h"

namespace kiz {
namespace {

// RFC 4231's cases 1, 2 and 6: a short key, a text key and a key longer
// than the block, which is hashed first.
TEST(SealTest, HmacSha256KnownValues) {
  struct {
    std::string key;
    std::string message;
    const char* hex;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.hex, hmac_sha256_hex(c.key, c.message));
}

TEST(SealTest, SecretsCompareWholly) {
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "ab"));
  EXPECT_FALSE(same_secret("", "a"));
}

TEST(SealTest, SeedsFromTheRandomSourceDiffer) {
  std::set<uint32_t> seeds;
  for (int k = 0; k < 16; ++k) seeds.insert(unpredictable_seed());
  // Sixteen equal draws of 32 random bits do not happen.
  EXPECT_GT(seeds.size(), 1u);
}

TEST(SealTest, KeyIsMadeOnceAndReadBack) {
  ScratchDir dir;
  EXPECT_FALSE(read_test_key("T.CLE").has_value());
  ASSERT_TRUE(make_test_key("T.CLE"));
  std::optional<std::string> key = read_test_key("T.CLE");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(32u, key->size());
  std::string bytes = read_file_bytes("T.CLE");
  EXPECT_EQ(0u, bytes.find("kiz-cle 1\r\n"));
  EXPECT_EQ(11u + 64u + 2u, bytes.size());
  struct stat st;
  ASSERT_EQ(0, ::stat("T.CLE", &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // A second /V keeps the key: the records sealed with it stay checkable.
  ASSERT_TRUE(make_test_key("T.CLE"));
  EXPECT_EQ(bytes, read_file_bytes("T.CLE"));
}

TEST(SealTest, DamagedKeyIsNoKey) {
  ScratchDir dir;
  for (const char* text :
       {"", "kiz-cle 1\r\n", "kiz-cle 1\r\n0123", "autre\r\n" /* no header */,
        "kiz-cle 1\r\nzz23456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\r\n"}) {
    write_file_bytes("T.CLE", text);
    EXPECT_FALSE(read_test_key("T.CLE").has_value()) << text;
  }
}

}  // namespace
}  // namespace kiz
