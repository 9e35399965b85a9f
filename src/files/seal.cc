/*
 * Computes keyed SHA-256 digests, draws random bytes and keeps a 32-byte key in a small text file.
 * make_test_key passes random_bytes through to_hex into that file, and read_test_key turns the
 * digits back into the raw bytes that hmac_sha256 can take as its key. The functions share no
 * state of their own.
 */
#include "files/seal.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "files/files.h"
#include "files/fingerprint.h"

namespace kiz {

namespace {

constexpr std::size_t kBlock = 64;  // SHA-256's block size
constexpr std::size_t kKeySize = 32;
constexpr std::string_view kKeyHeader = "kiz-cle 1\r\n";

std::string to_hex(const uint8_t* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t k = 0; k < size; ++k) {
    out.push_back(digits[bytes[k] >> 4]);
    out.push_back(digits[bytes[k] & 15]);
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::array<uint8_t, 32> hmac_sha256(std::string_view key, std::string_view message) {
  // The zero fill pads the key on the right: a 20-byte key leaves 44 zeros, and a 131-byte key
  // becomes its 32-byte digest and 32 zeros.
  std::string block(kBlock, '\0');
  if (key.size() > kBlock) {
    std::array<uint8_t, 32> digest = sha256(key);
    block.replace(0, digest.size(), reinterpret_cast<const char*>(digest.data()), digest.size());
  } else {
    block.replace(0, key.size(), key);
  }
  std::string inner(kBlock, '\0'), outer(kBlock, '\0');
  for (std::size_t k = 0; k < kBlock; ++k) {
    inner[k] = static_cast<char>(block[k] ^ 0x36);
    outer[k] = static_cast<char>(block[k] ^ 0x5C);
  }
  inner.append(message);
  std::array<uint8_t, 32> inner_digest = sha256(inner);
  outer.append(reinterpret_cast<const char*>(inner_digest.data()), inner_digest.size());
  return sha256(outer);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  std::array<uint8_t, 32> mac = hmac_sha256(key, message);
  return to_hex(mac.data(), mac.size());
}

bool random_bytes(void* out, std::size_t size) {
  auto* at = static_cast<unsigned char*>(out);
  while (size > 0) {
    ssize_t got = ::getrandom(at, size, 0);
    // A signal can interrupt the call before it gives a byte; a short count just moves at forward
    // for another turn.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

uint32_t unpredictable_seed() {
  uint32_t seed = 0;
  if (random_bytes(&seed, sizeof seed)) return seed;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The shift binds tighter than the XOR: process 3 at 5 ns gives 0x30005.
  return static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(::getpid()) << 16;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  // Differences pile up with no early exit, so only unequal lengths return sooner.
  for (std::size_t k = 0; k < a.size(); ++k) differ |= static_cast<unsigned char>(a[k] ^ b[k]);
  return differ == 0;
}

bool make_test_key(const std::string& path) {
  uint8_t key[kKeySize];
  if (!random_bytes(key, sizeof key)) return false;
  std::string text = std::string(kKeyHeader) + to_hex(key, sizeof key) + "\r\n";
  int error = write_new_file(path, text);
  // A file already there counts as success only if it reads back as a key; a damaged one gives
  // false and stays untouched.
  if (error == EEXIST) return read_test_key(path).has_value();
  errno = error;
  return error == 0;
}

std::optional<std::string> read_test_key(const std::string& path) {
  int fd = open_test_file(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  char buffer[128];
  ssize_t got = read_at(fd, path, buffer, sizeof buffer, 0);
  ::close(fd);
  // A failed read becomes an empty text, which the header check then refuses.
  std::string_view text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
  if (!text.starts_with(kKeyHeader)) return std::nullopt;
  text.remove_prefix(kKeyHeader.size());
  // Whatever follows the 64 digits is ignored, even a missing line end.
  if (text.size() < kKeySize * 2) return std::nullopt;
  std::string key;
  for (std::size_t k = 0; k < kKeySize; ++k) {
    int high = hex_digit(text[2 * k]), low = hex_digit(text[2 * k + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key.push_back(static_cast<char>(high * 16 + low));
  }
  return key;
}

}  // namespace kiz
