// The fingerprint of a question file: which version of a test an attempt
// was taken on. A teacher who changes a question or its good answer and runs
// /V again gets a new version, and the report keeps the attempts apart.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiz {

// SHA-256 of bytes (FIPS 180-4).
std::array<uint8_t, 32> sha256(std::string_view bytes);

// The digest in lower-case hexadecimal, 64 digits.
std::string sha256_hex(std::string_view bytes);

// The version of a test as the journal holds it: the first 12 hexadecimal
// digits of the SHA-256 of the question file's bytes.
std::string test_version(std::string_view question_bytes);

}  // namespace kiz
