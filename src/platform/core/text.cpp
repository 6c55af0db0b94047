#include "platform/core/text.h"

#include <algorithm>
#include <cstdint>

namespace vantor_desktop::platform {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the character that starts at `at` and advances `at` past it. An ill-formed sequence
// gives kInvalid and advances by its longest valid prefix (at least one byte), which is how
// replacement characters are counted elsewhere too.
char32_t decode_one(std::string_view s, size_t& at) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  size_t length;
  char32_t value;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    ++at;
    return kInvalid;
  }
  size_t i = at + 1;
  for (size_t n = 1; n < length; ++n, ++i) {
    uint8_t lo = n == 1 ? low : 0x80, hi = n == 1 ? high : 0xBF;
    if (i >= s.size() || byte(i) < lo || byte(i) > hi) {
      at = i;
      return kInvalid;
    }
    value = (value << 6) | (byte(i) & 0x3F);
  }
  at = i;
  return value;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();)
    if (decode_one(bytes, at) == kInvalid) return false;
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!is_white_space(decode_one(text, next))) break;
    start = next;
  }
  // Forwards again for the end: the last white-space run that reaches the end is cut.
  size_t end = start, at = start;
  while (at < text.size()) {
    char32_t c = decode_one(text, at);
    if (!is_white_space(c)) end = at;
  }
  return text.substr(start, end - start);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> words;
  size_t word_start = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t from = at;
    if (is_white_space(decode_one(text, at))) {
      if (from > word_start) words.push_back(text.substr(word_start, from - word_start));
      word_start = at;
    }
  }
  if (text.size() > word_start) words.push_back(text.substr(word_start));
  return words;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    size_t from = at;
    if (decode_one(bytes, at) == kInvalid)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.substr(from, at - from));
  }
  return out;
}

std::string escape_controls(std::string_view text) {
  auto is_control = [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; };
  if (std::none_of(text.begin(), text.end(), [&](char c) { return is_control(static_cast<unsigned char>(c)); }))
    return std::string(text);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 16);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_control(c)) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

}  // namespace vantor_desktop::platform
