// The test's secret, for the records a candidate's own run leaves on disk.
// In a protected directory every file a run makes belongs to the student who
// ran it (a setgid program makes files of its real user), so the student can
// rewrite it: what a later run reads back from such a file is believed only
// when it carries the seal made with the test's key, NOM.CLE, which /V makes
// for the teacher and only the program's group can read. The seal is
// HMAC-SHA-256 (RFC 2104) of the record's bytes; a secret inside a record
// (the shuffle's seed) is hidden by a pad drawn from the same key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiz {

// HMAC-SHA-256 of message under key, and the same in lower-case hexadecimal.
std::array<uint8_t, 32> hmac_sha256(std::string_view key, std::string_view message);
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

// Bytes from the system's random source (getrandom), which nothing a
// candidate can see predicts. False only when the system has none to give.
bool random_bytes(void* out, std::size_t size);
// A 32-bit value from it; the process number's bits mixed with the clock's
// where the system gives nothing, which no run of kiz meets on Linux.
uint32_t unpredictable_seed();

// Compares two strings in a time that does not tell where they differ.
bool same_secret(std::string_view a, std::string_view b);

// NOM.CLE: a line that says what the file is, then 64 hexadecimal digits.
// make_test_key writes a new key, made exclusively (an old key stays: every
// record sealed with it must still be checked); read_test_key gives the
// 32 key bytes, or nullopt when the file is missing or not a key.
bool make_test_key(const std::string& path);
std::optional<std::string> read_test_key(const std::string& path);

}  // namespace kiz
