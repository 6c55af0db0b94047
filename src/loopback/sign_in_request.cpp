/*
 * Parses the browser's sign-in request and builds the sign-in's state and links. LineReader pulls
 * bounded lines from a byte source. read_sign_in_request passes the request line to
 * parse_sign_in_request_line, then counts the header lines and drops them. form_urldecode and
 * percent_encode convert query values in and out.
 */
#include "loopback/sign_in_request.h"

#include <cstring>

#include "platform/core/text.h"

namespace vantor_desktop {

namespace {

// Gives a hex digit's value in either case, or -1 for any other character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

}  // namespace

std::string form_urldecode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    // A '%' needs two more bytes, and both must be hex digits; otherwise it is copied as it
    // stands. So "%2" at the end and "%zz" stay literal, while "%41" becomes 'A'.
    if (c == '%' && bytes.size() - i >= 3) {
      const int high = hex_value(bytes[i + 1]), low = hex_value(bytes[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 3;
        continue;
      }
    }
    // In form encoding '+' means a space, so a literal plus must arrive as %2B.
    out += c == '+' ? ' ' : c;
    ++i;
  }
  return platform::utf8_lossy(out);
}

std::optional<SignInReply> parse_sign_in_request_line(std::string_view line) {
  if (!platform::is_utf8(line)) return std::nullopt;
  const auto words = platform::split_unicode_space(line);
  if (words.size() < 2 || words[0] != "GET") return std::nullopt;
  const std::string_view target = words[1];
  const size_t question = target.find('?');
  // The path must be exactly /callback with a query. For example, "GET
  // /callback?token=a%2Bb&state=xyz HTTP/1.1" gives token "a+b" and state "xyz"; the word after
  // the target is not checked.
  if (question == std::string_view::npos || target.substr(0, question) != "/callback") return std::nullopt;

  std::optional<std::string> token, state;
  std::string_view query = target.substr(question + 1);
  for (;;) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const size_t eq = piece.find('=');
    // A piece with no '=' is skipped, and a name that comes twice keeps its last value.
    if (eq != std::string_view::npos) {
      // Names are compared as they stand: "%74oken" is not the token.
      const std::string_view name = piece.substr(0, eq);
      if (name == "token") token = form_urldecode(piece.substr(eq + 1));
      else if (name == "state") state = form_urldecode(piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  // Both values must be present and non-empty after decoding, else the request brings no reply.
  if (!token || !state || token->empty() || state->empty()) return std::nullopt;
  return SignInReply{std::move(*token), std::move(*state)};
}

LineReader::LineReader(Source source, size_t buffer_size, size_t max_line)
    : source_(std::move(source)), buffer_(buffer_size, '\0'), max_line_(max_line) {}

LineStatus LineReader::read_line(std::string& line) {
  line.clear();
  for (;;) {
    if (begin_ < end_) {
      const char* start = buffer_.data() + begin_;
      const size_t available = end_ - begin_;
      const void* feed = std::memchr(start, '\n', available);
      // Takes bytes up to and including the next newline, or all the buffered bytes when there is
      // none; the loop then refills the buffer.
      const size_t take = feed ? static_cast<size_t>(static_cast<const char*>(feed) - start) + 1 : available;
      // The limit counts the newline. With max_line 8192, 8191 characters and the newline fit, but
      // one more byte gives TooLong.
      if (line.size() + take > max_line_) return LineStatus::TooLong;
      line.append(start, take);
      begin_ += take;
      if (feed) return LineStatus::Line;
    }
    const ssize_t n = source_(buffer_.data(), buffer_.size());
    if (n < 0) return LineStatus::Failed;
    if (n == 0) return LineStatus::Line;
    begin_ = 0;
    end_ = static_cast<size_t>(n);
  }
}

std::optional<SignInReply> read_sign_in_request(LineReader& reader, size_t max_header_lines) {
  std::string line;
  LineStatus status = reader.read_line(line);
  if (status == LineStatus::TooLong) return std::nullopt;
  std::optional<SignInReply> reply;
  if (status == LineStatus::Line) reply = parse_sign_in_request_line(line);
  // The headers are dropped unread; only their number and length are bounded.
  for (size_t headers = 0;; ++headers) {
    status = reader.read_line(line);
    if (status == LineStatus::Failed) break;
    if (status == LineStatus::TooLong) return std::nullopt;
    // A line that is not text ends the headers as a read error would.
    if (!platform::is_utf8(line) || platform::trim_unicode_space(line).empty()) break;
    if (headers == max_header_lines) return std::nullopt;
  }
  return reply;
}

std::string percent_encode(std::string_view bytes) {
  std::string out;
  // Each byte outside the unreserved set becomes %XX in upper-case hex, so "a b/" becomes
  // "a%20b%2F". Three output bytes per input byte is the most this can need.
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0x0F];
    }
  }
  return out;
}

std::string sign_in_state_from_bytes(std::array<uint8_t, 16> bytes) {
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC's variant
  // With those bits set, the 16 bytes become 32 lower-case hex digits with no dashes, high nibble
  // first.
  std::string out;
  out.reserve(32);
  for (uint8_t b : bytes) {
    out += kLowerHex[b >> 4];
    out += kLowerHex[b & 0x0F];
  }
  return out;
}

std::string sign_in_link(std::string_view chat_url, std::string_view state, uint16_t port) {
  // The state and port go in as they stand, so port 51234 ends the link with "&port=51234". Only
  // the token in completion_link is percent-encoded.
  return std::string(chat_url) + "/auth/link?provider=google&state=" + std::string(state) +
         "&port=" + std::to_string(port);
}

std::string completion_link(std::string_view chat_url, std::string_view token) {
  return std::string(chat_url) + "/auth/enter?token=" + percent_encode(token);
}

}  // namespace vantor_desktop
