// Hashing and base64 over OpenSSL's libcrypto: SHA-256 of bytes and of whole files, a strict
// base64 codec (standard alphabet, "=" padding required, unused bits zero), random bytes from
// the system's random source and a comparison that takes the same time whatever the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace vantor_desktop::platform {

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of a whole regular file as 64 lowercase hexadecimal digits, read in large blocks. On
// failure the error text is the path, a colon, a space and the system's error text ("not a
// regular file" for a named pipe, a device or a socket).
Result<std::string> file_sha256_hex(const std::filesystem::path& path);

// SHA-256 of at most the first `limit` bytes of a regular file, and how many bytes that was;
// failures as above. A caller that expects n bytes asks for n + 1 and so learns that a file is
// longer (one that keeps growing, or never ends) without reading on.
struct FileDigest {
  std::string sha256_hex;
  uint64_t size = 0;  // the bytes hashed
};
Result<FileDigest> file_sha256_prefix(const std::filesystem::path& path, uint64_t limit);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

// Strict standard base64: the length is a multiple of four, "=" appears only as one or two
// final padding characters, the unused bits of the last character are zero and nothing else
// (no white space, no line breaks) is allowed. The error text says what is wrong.
Result<std::string> base64_decode(std::string_view text);

// Fills the buffer from the system's random source; a source that cannot deliver ends the
// process.
void fill_random(void* buffer, size_t size);

// Whether the two texts are equal. Texts of one length are compared in a time that does not
// depend on where they differ, so a peer that guesses a secret learns nothing from the timing.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace vantor_desktop::platform
