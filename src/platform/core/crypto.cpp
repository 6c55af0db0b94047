#include "platform/core/crypto.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/core/fatal.h"
#include "platform/core/read_file.h"

namespace vantor_desktop::platform {

namespace {

// Fetching the algorithm once spares every hash OpenSSL's provider look-up, which matters when
// thousands of small files are hashed in a row.
const EVP_MD* sha256_md() {
  static const EVP_MD* md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!fetched) fatal("SHA-256 is not available in libcrypto");
    return fetched;
  }();
  return md;
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// One digest context per thread, reset for each use.
EVP_MD_CTX* thread_sha256_ctx() {
  thread_local MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), sha256_md(), nullptr) != 1) fatal("SHA-256 could not start");
  return ctx.get();
}

std::string hex(const unsigned char* bytes, size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(n * 2, '\0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  return out;
}

std::string finish_hex(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &length) != 1) fatal("SHA-256 could not finish");
  return hex(digest, length);
}

Error file_error(const std::filesystem::path& path, int error) { return make_error(file_error_text(path, error)); }

// 256 KiB blocks: large enough that system calls cost nothing next to the hashing, small enough
// to stay in the core's cache between the read and the hash.
constexpr size_t kBlock = 256 * 1024;

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  EVP_MD_CTX* ctx = thread_sha256_ctx();
  if (EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) != 1) fatal("SHA-256 failed");
  return finish_hex(ctx);
}

Result<std::string> file_sha256_hex(const std::filesystem::path& path) {
  auto digest = file_sha256_prefix(path, UINT64_MAX);
  if (!digest) return make_error(digest.error());
  return std::move(digest->sha256_hex);
}

Result<FileDigest> file_sha256_prefix(const std::filesystem::path& path, uint64_t limit) {
  // Only a regular file is hashed: a device or a named pipe could give bytes without end or
  // none ever.
  auto opened = open_regular_file(path);
  if (!opened) return make_error(opened.error());
  const int fd = opened.value();
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  thread_local std::vector<unsigned char> buffer(kBlock);
  EVP_MD_CTX* ctx = thread_sha256_ctx();
  uint64_t size = 0;
  while (size < limit) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer.size(), limit - size));
    ssize_t n = ::read(fd, buffer.data(), wanted);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return file_error(path, error);
    }
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(n)) != 1) fatal("SHA-256 failed");
    size += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return FileDigest{finish_hex(ctx), size};
}

std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length; encode in slices that are a multiple of three.
  constexpr size_t kSlice = 3 * (1 << 20);
  size_t written = 0;
  for (size_t at = 0; at < bytes.size(); at += kSlice) {
    size_t n = std::min(kSlice, bytes.size() - at);
    written += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                   reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                                   static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return make_error("length " + std::to_string(text.size()) + " is not a multiple of 4");
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  size_t data = text.size() - padding;
  for (size_t i = 0; i < data; ++i) {
    if (base64_value(static_cast<unsigned char>(text[i])) < 0)
      return make_error(text[i] == '=' ? "padding before the end at offset " + std::to_string(i)
                                       : "invalid character at offset " + std::to_string(i));
  }
  // The last character before the padding carries bits that no byte uses; they must be zero so
  // that every byte string has exactly one encoding.
  if (padding > 0) {
    int last = base64_value(static_cast<unsigned char>(text[data - 1]));
    int unused_mask = padding == 1 ? 0x03 : 0x0F;
    if (last & unused_mask) return make_error("unused bits are not zero at offset " + std::to_string(data - 1));
  }
  // The text is now known to be well formed; OpenSSL does the decoding (it writes zero bytes for
  // the padding, which are cut off again).
  std::string out(3 * (text.size() / 4), '\0');
  constexpr size_t kSlice = 4 * (1 << 20);
  size_t written = 0;
  for (size_t at = 0; at < text.size(); at += kSlice) {
    size_t n = std::min(kSlice, text.size() - at);
    int got = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                              reinterpret_cast<const unsigned char*>(text.data() + at), static_cast<int>(n));
    if (got < 0) return make_error("invalid base64");
    written += static_cast<size_t>(got);
  }
  out.resize(written - padding);
  return out;
}

void fill_random(void* buffer, size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (got < size) {
    ssize_t n = getrandom(bytes + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal("the system's random source failed");
    }
    got += static_cast<size_t>(n);
  }
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vantor_desktop::platform
