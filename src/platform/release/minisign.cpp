/*
 * Parses minisign public-key and signature texts into fixed-size byte arrays and checks a message
 * or a file's content against them, using Ed25519 and BLAKE2b-512 from OpenSSL. Each verification
 * compares key identifiers first. It then checks the Ed25519 signature over either the raw bytes
 * (legacy form) or their BLAKE2b-512 digest (pre-hashed form), and last the global signature over
 * the signature and trusted comment. The Blake2b512 helper carries any failure through to finish,
 * so a missing digest shows up as one error. The text-taking overloads only parse both inputs and
 * pass the results to the structured ones.
 */
#include "platform/release/minisign.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/crypto.h"
#include "platform/core/read_file.h"

namespace vantor_desktop::platform::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Splits off the next line (without its line feed and a carriage return before it).
std::optional<std::string_view> next_line(std::string_view& text) {
  // An empty remainder means no more lines; a last line without a line feed is still returned,
  // because find gives npos and substr then keeps the rest.
  if (text.empty()) return std::nullopt;
  size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

template <size_t N>
void copy_bytes(std::array<uint8_t, N>& to, std::string_view from) {
  // Copies exactly N bytes with no length check, so callers pass slices of buffers whose size was
  // already checked, such as bytes 10 to 41 of the 42-byte key.
  std::memcpy(to.data(), from.data(), N);
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Builds an OpenSSL key from the 32 raw bytes and verifies in one call with no digest named, as
// Ed25519 requires; a key or context that cannot be made counts as a failed check.
bool ed25519_verify(const PublicKey& key, const std::array<uint8_t, 64>& signature, const unsigned char* message,
                    size_t length) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message, length) == 1;
}

// A BLAKE2b-512 digest fed in pieces; the pre-hashed form signs its result.
class Blake2b512 {
 public:
  // A failed fetch or init leaves ok_ false; update then skips its work and finish returns
  // nothing, so callers see a single error at the end.
  Blake2b512() : ctx_(EVP_MD_CTX_new()) {
    md_ = EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
    ok_ = ctx_ && md_ && EVP_DigestInit_ex2(ctx_.get(), md_, nullptr) == 1;
  }
  // The fetched digest is freed here; ctx_ frees its context through MdCtxFree.
  ~Blake2b512() { EVP_MD_free(md_); }
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  void update(const void* data, size_t length) {
    if (ok_) ok_ = EVP_DigestUpdate(ctx_.get(), data, length) == 1;
  }
  std::optional<std::array<unsigned char, 64>> finish() {
    std::array<unsigned char, 64> digest{};
    unsigned int length = 0;
    // An output of any length but 64 is treated as a failure, so only a full digest reaches the
    // signature check.
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length) != 1 || length != digest.size())
      return std::nullopt;
    return digest;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx_;
  EVP_MD* md_ = nullptr;
  bool ok_ = false;
};

Status check_key_id(const PublicKey& key, const Signature& signature) {
  // Compared before any cryptography, so a signature made with another key reports both
  // identifiers rather than a plain mismatch.
  if (key.key_id != signature.key_id)
    return make_error("signed with key " + key_id_text(signature.key_id) + ", not with key " +
                      key_id_text(key.key_id));
  return Ok{};
}

// Ed25519 over the signed bytes (the message, or its digest in the pre-hashed form), then the
// global signature over the signature followed by the trusted comment.
Status check_signatures(const PublicKey& key, const Signature& signature, const unsigned char* signed_bytes,
                        size_t length) {
  if (!ed25519_verify(key, signature.signature, signed_bytes, length))
    return make_error("the signature does not match the data");
  // The global message is the 64 signature bytes followed by the comment text as parsed, without
  // its prefix or line ending.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (!ed25519_verify(key, signature.global_signature, reinterpret_cast<const unsigned char*>(global.data()),
                      global.size()))
    return make_error("the trusted comment does not match its signature");
  return Ok{};
}

Status verify_prehashed_digest(const PublicKey& key, const Signature& signature, Blake2b512& hash) {
  auto digest = hash.finish();
  if (!digest) return make_error("BLAKE2b-512 is not available");
  return check_signatures(key, signature, digest->data(), digest->size());
}

}  // namespace

std::string key_id_text(const std::array<uint8_t, 8>& key_id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte to the first: an identifier whose byte 0 is 0x01 and the rest zero
  // gives "0000000000000001", trimmed to "1"; all zero bytes give "0".
  for (size_t i = key_id.size(); i-- > 0;) {
    out += digits[key_id[i] >> 4];
    out += digits[key_id[i] & 0x0F];
  }
  // As minisign prints it: the little-endian number in hexadecimal, without leading zeros.
  size_t first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

Result<PublicKey> parse_public_key(std::string_view text) {
  auto comment = next_line(text);
  if (!comment || !comment->starts_with(kUntrustedPrefix))
    return make_error("the first line is not an untrusted comment");
  auto line = next_line(text);
  if (!line) return make_error("no key line");
  auto bytes = base64_decode(*line);
  if (!bytes) return make_error("the key line is not base64: " + bytes.error());
  // The key line holds 2 algorithm bytes, 8 identifier bytes and 32 key bytes.
  if (bytes->size() != 42) return make_error("the key is " + std::to_string(bytes->size()) + " bytes, not 42");
  if (bytes->substr(0, 2) != "Ed") return make_error("unsupported key algorithm");
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(bytes.value()).substr(2, 8));
  copy_bytes(key.key, std::string_view(bytes.value()).substr(10, 32));
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  auto comment = next_line(text);
  if (!comment || !comment->starts_with(kUntrustedPrefix))
    return make_error("the first line is not an untrusted comment");
  auto line = next_line(text);
  if (!line) return make_error("no signature line");
  auto bytes = base64_decode(*line);
  if (!bytes) return make_error("the signature line is not base64: " + bytes.error());
  // The signature line holds 2 algorithm bytes, 8 identifier bytes and 64 signature bytes.
  if (bytes->size() != 74)
    return make_error("the signature is " + std::to_string(bytes->size()) + " bytes, not 74");
  Signature signature;
  std::string_view algorithm = std::string_view(bytes.value()).substr(0, 2);
  // The comparison is case-sensitive: "ED" is pre-hashed, "Ed" legacy, anything else refused.
  if (algorithm == "ED")
    signature.form = SignatureForm::Prehashed;
  else if (algorithm == "Ed")
    signature.form = SignatureForm::Legacy;
  else
    return make_error("unsupported signature algorithm");
  copy_bytes(signature.key_id, std::string_view(bytes.value()).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(bytes.value()).substr(10, 64));

  auto trusted = next_line(text);
  if (!trusted || !trusted->starts_with(kTrustedPrefix)) return make_error("no trusted comment line");
  // The comment is kept without its prefix; next_line has already dropped a trailing carriage
  // return, so a text with CRLF line endings gives the same comment.
  signature.trusted_comment = std::string(trusted->substr(kTrustedPrefix.size()));
  auto global_line = next_line(text);
  if (!global_line) return make_error("no global signature line");
  auto global = base64_decode(*global_line);
  if (!global) return make_error("the global signature is not base64: " + global.error());
  if (global->size() != 64)
    return make_error("the global signature is " + std::to_string(global->size()) + " bytes, not 64");
  copy_bytes(signature.global_signature, global.value());
  return signature;
}

Status verify(const PublicKey& key, const Signature& signature, std::string_view message) {
  if (auto id = check_key_id(key, signature); !id) return id;
  if (signature.form == SignatureForm::Legacy)
    return check_signatures(key, signature, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  // The pre-hashed form digests the message in a single update and shares the final step with
  // verify_file.
  Blake2b512 hash;
  hash.update(message.data(), message.size());
  return verify_prehashed_digest(key, signature, hash);
}

Status verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& path) {
  if (auto id = check_key_id(key, signature); !id) return id;
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return make_error(file_error_text(path, errno));
  // closer closes the descriptor on every return below, including the read-error return, whose
  // errno is read before the close.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });

  // Ed25519 cannot take its message in pieces, so the legacy form needs the whole file in
  // memory; the pre-hashed form exists to avoid exactly that.
  std::string whole;
  Blake2b512 hash;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(file_error_text(path, errno));
    }
    if (n == 0) break;
    // One read loop serves both forms: each chunk is either appended to whole or fed to the
    // digest, never both.
    if (signature.form == SignatureForm::Legacy)
      whole.append(buffer.data(), static_cast<size_t>(n));
    else
      hash.update(buffer.data(), static_cast<size_t>(n));
  }
  if (signature.form == SignatureForm::Legacy)
    return check_signatures(key, signature, reinterpret_cast<const unsigned char*>(whole.data()), whole.size());
  return verify_prehashed_digest(key, signature, hash);
}

Status verify(std::string_view public_key_text, std::string_view signature_text, std::string_view message) {
  auto key = parse_public_key(public_key_text);
  // Errors are prefixed with which text failed to parse, and the key is parsed first, so a bad key
  // is reported even when the signature is bad too.
  if (!key) return make_error("public key: " + key.error());
  auto signature = parse_signature(signature_text);
  if (!signature) return make_error("signature: " + signature.error());
  return verify(key.value(), signature.value(), message);
}

Status verify_file(std::string_view public_key_text, std::string_view signature_text,
                   const std::filesystem::path& path) {
  auto key = parse_public_key(public_key_text);
  if (!key) return make_error("public key: " + key.error());
  auto signature = parse_signature(signature_text);
  if (!signature) return make_error("signature: " + signature.error());
  return verify_file(key.value(), signature.value(), path);
}

}  // namespace vantor_desktop::platform::minisign
