// Verification of minisign signatures: the public-key and signature file formats, the key
// identifier, the pre-hashed ("ED", BLAKE2b-512) and legacy ("Ed") signature forms, and the
// global signature over the signature and its trusted comment. Ed25519 and BLAKE2b come from
// OpenSSL's libcrypto.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace vantor_desktop::platform::minisign {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

enum class SignatureForm {
  Legacy,     // "Ed": Ed25519 over the message itself
  Prehashed,  // "ED": Ed25519 over the message's BLAKE2b-512 digest
};

struct Signature {
  SignatureForm form = SignatureForm::Prehashed;
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// A public-key text: an "untrusted comment: " line and the base64 key line. Text after those
// two lines is ignored.
Result<PublicKey> parse_public_key(std::string_view text);

// A signature text: an "untrusted comment: " line, the base64 signature line, a
// "trusted comment: " line and the base64 global signature line. Text after them is ignored.
Result<Signature> parse_signature(std::string_view text);

// Checks the key identifiers, the signature over the message and the global signature over
// the signature and the trusted comment.
Status verify(const PublicKey& key, const Signature& signature, std::string_view message);

// The same for a file's content; the pre-hashed form streams the file.
Status verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& path);

// Parses both texts and verifies; the error text starts with "public key: " or "signature: "
// when a text does not parse.
Status verify(std::string_view public_key_text, std::string_view signature_text, std::string_view message);
Status verify_file(std::string_view public_key_text, std::string_view signature_text,
                   const std::filesystem::path& path);

// The key identifier as minisign shows it: a little-endian 64-bit number in upper-case hex.
std::string key_id_text(const std::array<uint8_t, 8>& key_id);

}  // namespace vantor_desktop::platform::minisign
