// The WHATWG basic URL parser without a base URL and without state overrides, as a state
// machine over the input's bytes (UTF-8; invalid sequences count as U+FFFD), followed by the
// URL serialiser. Validation errors that the rules let pass are not reported.
#include "platform/net/url.h"

#include <glib.h>

#include <array>
#include <string>
#include <vector>

namespace vantor_desktop::platform {

namespace {

// Only ASCII letters count, so the bytes of multi-byte UTF-8 sequences never pass as letters in a
// scheme.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Callers test is_hex first; for any other byte the result has no meaning.
int hex_value(char c) { return is_digit(c) ? c - '0' : lower(c) - 'a' + 10; }

// These six schemes are the ones for which "\" counts as "/", the host is parsed as a domain or
// IPv4 address, and the query uses the special-query set; every url.special() check comes here.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The percent-encode sets, each containing the one before it in this order (the special-query
// set branches off the query set).
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes below 0x20 and above 0x7e are in every set, so each non-ASCII byte is escaped on its own.
// Since the input is made valid UTF-8 first, this gives the UTF-8 escapes of whole characters.
// Printable ASCII is escaped only when the set lists it.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  auto has = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return has(" \"<>`");
    case EncodeSet::Query:
      return has(" \"#<>");
    case EncodeSet::SpecialQuery:
      return has(" \"#<>'");
    case EncodeSet::Path:
      return has(" \"#<>?^`{}");
    case EncodeSet::Userinfo:
      return has(" \"#<>?^`{}/:;=@[\\]|");
  }
  return true;
}

// Appends the byte unchanged, or "%" and two upper-case hex digits: under the Path set a space
// becomes "%20" and the byte 0xC3 becomes "%C3".
void encode_byte(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

void encode(std::string& out, std::string_view text, EncodeSet set) {
  for (unsigned char c : text) encode_byte(out, c, set);
}

// Decodes only well-formed escapes, so "%41" becomes "A" while "100%" and "%zz" come through
// unchanged. The result may hold any byte, including NUL and invalid UTF-8; host_parse deals with
// both.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size means both hex digits exist; for "%4" at the end the test fails and the "%" is
    // copied.
    if (text[i] == '%' && i + 2 < text.size() + 0 && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text with every byte sequence that is no UTF-8 replaced by U+FFFD, one for each
// maximal invalid part, as the engine's UTF-8 decoder does.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Past the end this reads 0, which fails every continuation range, so a truncated sequence
    // ends in one U+FFFD.
    const auto b = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0; };
    const unsigned char c = b(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // needed stays 0 for 80..C1 and F5..FF, which start no valid sequence, so such a byte becomes
    // one U+FFFD on its own.
    size_t needed = 0;
    // low and high bound the next continuation byte. Only the first one after E0, ED, F0 or F4 is
    // narrowed, which rejects overlong forms, surrogates and code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) needed = 1;
    else if (c >= 0xe0 && c <= 0xef) {
      needed = 2;
      if (c == 0xe0) low = 0xa0;
      if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      needed = 3;
      if (c == 0xf0) low = 0x90;
      if (c == 0xf4) high = 0x8f;
    }
    size_t k = 1;
    // k stops at the first byte that does not fit. For E2 82 41, E2 wants two bytes, 82 fits and
    // 41 does not, so k = 2: E2 82 become one U+FFFD and 41 is read next as ASCII.
    while (needed && k <= needed && i + k < text.size() && b(i + k) >= low && b(i + k) <= high) {
      low = 0x80;
      high = 0xbf;
      ++k;
    }
    // Only a complete sequence is copied; otherwise the k bytes consumed, at least one, become a
    // single U+FFFD.
    if (needed && k == needed + 1) out.append(text.substr(i, k));
    else out += "\xef\xbf\xbd";
    i += k;
  }
  return out;
}

// ---- Hosts ----

bool forbidden_host_char(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' ||
         std::string_view(" #/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// This is checked after decoding and conversion, so a "%" here, whether stray or decoded from
// "%25", makes the host fail.
bool forbidden_domain_char(unsigned char c) { return forbidden_host_char(c) || c <= 0x1f || c == '%' || c == 0x7f; }

// One part of an IPv4 address: decimal, octal after a leading 0, hexadecimal after 0x. Values
// beyond 2^32 are all the same to the caller (too large), so they saturate.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  // An empty part fails, so "1..2" is no IPv4 address; the callers drop a single trailing empty
  // part before this.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // "0x" or "0X" switches to hex, and an empty rest counts as 0. A leading 0 with more digits
  // switches to octal, so "010" is 8 and "09" fails, while "0" alone stays decimal.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    else if (is_digit(c) && c - '0' < radix) digit = c - '0';
    else return std::nullopt;
    // Above 2^40 the value stops growing. Every caller compares against 2^32 or less, so the exact
    // size never matters and 64 bits cannot overflow.
    value = value > (uint64_t{1} << 40) ? value : value * radix + digit;
  }
  return value;
}

// Always returns at least one part: "a." gives "a" and an empty part, and "" gives one empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Tells whether a domain must be read as IPv4. It is true when the last label, ignoring one
// trailing dot, is all decimal digits or parses as an IPv4 number, as in "example.0x1". "" and "."
// give false.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> ipv4_parse(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // More than four parts fails. A part that is no number also fails, since ends_in_a_number has
  // already claimed the host for IPv4.
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every number but the last must fit in one byte.
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number may fill 5 - count bytes. In "127.1", two numbers leave the 1 up to 2^24 - 1
  // in the low three bytes, giving 127.0.0.1. A single number such as 2130706433 may use all four
  // bytes.
  const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t address = numbers.back();
  // Earlier numbers take one byte each from the top: numbers[0] is shifted by 24, numbers[1] by 16
  // and numbers[2] by 8.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::optional<std::string> ipv6_parse(std::string_view input) {
  // Eight 16-bit pieces start at zero. piece is the next one to fill, and compress records where
  // "::" stood.
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t i = 0;
  auto at = [&](size_t k) { return k < input.size() ? input[k] : '\0'; };
  // A leading ':' is valid only as "::". Both bytes are skipped and compress is set from the
  // incremented piece, as for a later "::".
  if (at(i) == ':') {
    if (at(i + 1) != ':') return std::nullopt;
    i += 2;
    compress = ++piece;
  }
  while (i < input.size()) {
    // A ninth piece fails, including pieces that would follow a "::" once eight are written.
    if (piece == 8) return std::nullopt;
    if (at(i) == ':') {
      if (compress) return std::nullopt;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    // At most four hex digits are read. A fifth digit is then neither '.', ':' nor the end, and
    // the branches below reject it.
    while (length < 4 && i < input.size() && is_hex(at(i))) {
      value = value * 16 + hex_value(at(i));
      ++i;
      ++length;
    }
    // A '.' after the digits starts an embedded IPv4 address. The pointer goes back to the digits'
    // start to reread them as decimal, and since the address fills two pieces, at most six may
    // come before it.
    if (at(i) == '.' && i < input.size()) {
      if (length == 0) return std::nullopt;
      i -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (i < input.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(i) == '.' && numbers_seen < 4) ++i;
          else return std::nullopt;
        }
        if (!is_digit(at(i)) || i >= input.size()) return std::nullopt;
        while (i < input.size() && is_digit(at(i))) {
          int number = at(i) - '0';
          // A zero followed by another digit fails, so "01" is rejected while "0" is fine; values
          // above 255 fail as well.
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++i;
        }
        // Each number shifts into the current piece, which is complete after the second and the
        // fourth number; 192.168 gives 0xc0a8.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      // The embedded address needs exactly four numbers and must end the input.
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(i) == ':' && i < input.size()) {
      // A ':' after a piece needs more input after it, so a single trailing ':' fails.
      ++i;
      if (i >= input.size()) return std::nullopt;
    } else if (i < input.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces written after "::" to the end, working backwards. For "1::2", compress is 2
    // and piece is 3, so one swap moves the 2 from piece 2 to piece 7, giving 1:0:0:0:0:0:0:2.
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // Serialise: the first longest run of two or more zero pieces becomes "::".
  size_t best_start = 8, best_length = 1;
  // best_length starting at 1 together with the strict > means a run needs two zeros, and a later
  // run of equal length does not win. best_start stays 8, matching no index, when no run
  // qualifies.
  for (size_t s = 0; s < 8;) {
    if (address[s] != 0) {
      ++s;
      continue;
    }
    size_t e = s;
    while (e < 8 && address[e] == 0) ++e;
    if (e - s > best_length) {
      best_start = s;
      best_length = e - s;
    }
    s = e;
  }
  std::string out = "[";
  bool ignore0 = false;
  // At the run's start a single ':' follows the previous piece's own ':', or "::" is written at
  // index 0; ignore0 then skips the rest of the run. Pieces print in lower-case hex without
  // leading zeros, so 1:0:0:0:0:0:0:1 gives "[1::1]".
  for (size_t k = 0; k < 8; ++k) {
    if (ignore0 && address[k] == 0) continue;
    ignore0 = false;
    if (k == best_start) {
      out += k == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%x", address[k]);
    out += buffer;
    if (k != 7) out += ':';
  }
  return out + "]";
}

// ASCII domains with no label starting "xn--" (in any case) skip conversion. Everything else goes
// through g_hostname_to_ascii, which returns null for a name it cannot convert.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  std::string result;
  bool punycode = false;
  for (auto label : split_dots(domain))
    punycode = punycode || (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' &&
                            label[3] == '-');
  if (ascii && !punycode) {
    result = domain;
  } else {
    // U+FFFD stands for bytes that were no UTF-8; no host may hold it.
    if (domain.find("\xef\xbf\xbd") != std::string::npos) return std::nullopt;
    gchar* converted = g_hostname_to_ascii(domain.c_str());
    if (!converted) return std::nullopt;
    result = converted;
    g_free(converted);
  }
  // Both routes share the lower-casing. After it, an empty result, or any forbidden or non-ASCII
  // byte, fails.
  for (char& c : result) c = lower(c);
  if (result.empty()) return std::nullopt;
  for (unsigned char c : result)
    if (forbidden_domain_char(c) || c >= 0x80) return std::nullopt;
  return result;
}

std::optional<std::string> host_parse(std::string_view input, bool special) {
  // Text in brackets must be IPv6; a "[" without a closing "]" fails rather than being read as a
  // name.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    return ipv6_parse(input.substr(1, input.size() - 2));
  }
  // Non-special schemes get an opaque host: no decoding and no IPv4 reading, only rejection of
  // forbidden bytes and escaping of controls and non-ASCII bytes, so "x%41" stays as written.
  if (!special) {
    for (unsigned char c : input)
      if (forbidden_host_char(c)) return std::nullopt;
    std::string out;
    encode(out, input, EncodeSet::C0Control);
    return out;
  }
  // Special hosts are decoded first, so "ex%61mple.com" becomes example.com. A decoded NUL fails
  // before the text reaches glib as a NUL-terminated string. Decoded bytes that are no UTF-8
  // become U+FFFD, which domain_to_ascii rejects.
  std::string decoded = percent_decode(input);
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  auto ascii = domain_to_ascii(valid_utf8(decoded));
  if (!ascii) return std::nullopt;
  // A domain with a numeric last label must be a valid IPv4 address; otherwise the host fails and
  // is not kept as a domain.
  if (ends_in_a_number(*ascii)) return ipv4_parse(*ascii);
  return ascii;
}

// ---- Paths ----

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

// The escaped forms compare case-insensitively, so ".%2E" and "%2e%2E" count.
bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// With normalized set only "c:" counts; otherwise "c|" counts too.
bool is_windows_drive_letter(std::string_view s, bool normalized) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// A null host means no authority. An empty host still makes serialise write "//". When opaque_path
// is set, path stays unused.
struct Url {
  std::string scheme, username, password;
  std::optional<std::string> host;
  std::optional<uint16_t> port;
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query, fragment;

  bool special() const { return is_special(scheme); }

  void shorten_path() {
    if (scheme == "file" && path.size() == 1 && is_windows_drive_letter(path[0], true)) return;
    if (!path.empty()) path.pop_back();
  }
};

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// p moves one byte per step. A state may step it back so the next state rereads the same byte, or
// skip a byte ahead. buffer gathers the part being read, and the three flags carry authority and
// host progress across steps. Any failure returns null.
std::optional<Url> basic_parse(std::string_view input) {
  Url url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const size_t n = input.size();
  // The pointer may step back one before the start; it is signed for that.
  for (std::ptrdiff_t p = 0;; ++p) {
    const bool eof = p >= static_cast<std::ptrdiff_t>(n);
    // Past the end c is '\0'; branches that could mistake it for a NUL in the input also test eof.
    const char c = eof ? '\0' : input[static_cast<size_t>(p)];
    // The bytes after the current one, used to look ahead for a second '/'.
    auto remaining = [&]() { return eof ? std::string_view() : input.substr(static_cast<size_t>(p) + 1); };
    switch (state) {
      case State::SchemeStart:
        if (!eof && is_alpha(c)) {
          buffer += lower(c);
          state = State::Scheme;
        } else {
          return std::nullopt;  // no scheme, and there is no base URL
        }
        break;
      case State::Scheme:
        if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer += lower(c);
        } else if (!eof && c == ':') {
          // The scheme picks the route. file has its own states, and other special schemes expect
          // slashes. A non-special scheme followed by "/" may have an authority, and anything
          // else, such as "mailto:x", gets an opaque path.
          url.scheme = std::move(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with("/")) {
            state = State::PathOrAuthority;
            // Skips the '/' that remaining() matched, so PathOrAuthority reads the second
            // character.
            ++p;
          } else {
            url.opaque_path = "";
            state = State::OpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        // Only "//" is consumed here; with one slash or none the byte is reread. So
        // "http:example.com" still reaches the authority, and the next state swallows any further
        // '/' or '\\'.
        if (c == '/' && remaining().starts_with("/")) ++p;
        else --p;
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (eof || (c != '/' && c != '\\')) {
          state = State::Authority;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (!eof && c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Authority:
        if (!eof && c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first ':' splits user from password; later ones are escaped into the
            // password as "%3A".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_byte(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                        EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (eof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Steps back over the buffer and the terminator so the Host state reads the host from
          // its start. Any credentials have already left the buffer at the '@'.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += c;
        }
        break;
      case State::Host:
        // A ':' inside brackets belongs to an IPv6 address, not to a port.
        if (!eof && c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          url.host = host_parse(buffer, url.special());
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::Port;
        } else if (eof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return std::nullopt;
          url.host = host_parse(buffer, url.special());
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;
      case State::Port:
        if (!eof && is_digit(c)) {
          buffer += c;
          // Leading zeros do not count, so "00000080" is port 80. Six significant digits fail at
          // once, which also keeps the number small enough for stoul.
          if (buffer.size() > 5 && buffer.find_first_not_of('0') != std::string::npos &&
              buffer.size() - buffer.find_first_not_of('0') > 5)
            return std::nullopt;  // beyond 65535 whatever follows
        } else if (eof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (!buffer.empty()) {
            // The substring drops leading zeros but keeps at least one digit, so "000" converts as
            // "0".
            unsigned long port = std::stoul(buffer.substr(std::min(buffer.size() - 1, buffer.find_first_not_of('0'))));
            if (port > 65535) return std::nullopt;
            if (default_port(url.scheme) == port) url.port.reset();
            else url.port = static_cast<uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::File:
        url.host = "";
        if (!eof && (c == '/' || c == '\\')) {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (!eof && (c == '/' || c == '\\')) {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer, false)) {
            state = State::Path;  // the buffer is the path's first segment
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            url.host = host_parse(buffer, true);
            if (!url.host) return std::nullopt;
            if (*url.host == "localhost") url.host = "";
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += c;
        }
        break;
      case State::PathStart:
        if (url.special()) {
          state = State::Path;
          if (eof || (c != '/' && c != '\\')) --p;
        } else if (!eof && c == '?') {
          url.query = "";
          state = State::Query;
        } else if (!eof && c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (!eof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path: {
        const bool slash = !eof && (c == '/' || (url.special() && c == '\\'));
        if (eof || slash || c == '?' || c == '#') {
          // Dot segments resolve as they end: ".." removes the last segment and "." adds nothing.
          // At the end of the path either one leaves an empty segment, so "/a/b/.." and "/a/."
          // both give "/a/".
          if (is_double_dot(buffer)) {
            url.shorten_path();
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer, false)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (!eof && c == '?') {
            url.query = "";
            state = State::Query;
          } else if (!eof && c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          // Bytes are escaped as they arrive, but '%' never is, so spellings such as "%2e" reach
          // the dot checks unchanged.
          encode_byte(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;
      }
      case State::OpaquePath:
        if (!eof && c == '?') {
          url.query = "";
          state = State::Query;
        } else if (!eof && c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (!eof) {
          // An opaque path escapes only control and non-ASCII bytes, and spaces are kept.
          encode_byte(*url.opaque_path, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;
      case State::Query:
        // The query is gathered raw and escaped in one go when it ends; special schemes also
        // escape the single quote.
        if (eof || c == '#') {
          encode(*url.query, buffer, url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (!eof) {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer += c;
        }
        break;
      case State::Fragment:
        // The fragment runs to the end of the input, and a later '#' in it stays as it is.
        if (!eof) encode_byte(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    // A state that stepped back at the end reads the end once more.
    if (eof && p >= static_cast<std::ptrdiff_t>(n)) break;
  }
  return url;
}

std::string serialise(const Url& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    // Credentials are written only when one of them is non-empty; an empty password drops its ':'
    // as well.
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  }
  if (url.opaque_path) {
    out += *url.opaque_path;
  } else {
    // A null host with an empty first segment would serialise as "//...", which would be reread as
    // an authority. Writing "/." first keeps it a path, as in "web+x:/.//a", and parsing removes
    // the "." again.
    if (!url.host && url.path.size() > 1 && url.path[0].empty()) out += "/.";
    for (const auto& segment : url.path) out += "/" + segment;
  }
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces are not part of a URL; tabs and newlines
  // inside it are dropped.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  input.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  // After this every non-ASCII byte belongs to a valid sequence. host_parse repeats the step only
  // for bytes that its own decoding produces.
  input = valid_utf8(input);
  auto url = basic_parse(input);
  if (!url) return std::nullopt;
  ParsedUrl out;
  out.scheme = url->scheme;
  out.username = url->username;
  out.password = url->password;
  out.host = url->host;
  out.port = url->port;
  // path holds the plain segments without the "/." guard that serialise adds; text carries the
  // full form.
  if (url->opaque_path) {
    out.path = *url->opaque_path;
  } else {
    for (const auto& segment : url->path) out.path += "/" + segment;
  }
  out.query = url->query.value_or("");
  out.fragment = url->fragment.value_or("");
  out.text = serialise(*url);
  return out;
}

}  // namespace vantor_desktop::platform
