// Hashing and base64 over OpenSSL's libcrypto: SHA-256 of bytes and of whole files, and a
// strict base64 codec (standard alphabet, "=" padding required, unused bits zero).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantor_desktop::platform {

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of a whole file as 64 lowercase hexadecimal digits, read in large blocks. On failure
// the error text is the path, a colon, a space and the system's error text.
Result<std::string> file_sha256_hex(const std::filesystem::path& path);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

// Strict standard base64: the length is a multiple of four, "=" appears only as one or two
// final padding characters, the unused bits of the last character are zero and nothing else
// (no white space, no line breaks) is allowed. The error text says what is wrong.
Result<std::string> base64_decode(std::string_view text);

}  // namespace vantor_desktop::platform
