// The URL parser against inputs where a lenient or an RFC 3986 parser reads another host,
// port or path than the web engine. Each expectation is the WHATWG rules' result.
#include <gtest/gtest.h>

#include "platform/net/url.h"

namespace vantor_desktop::platform {
namespace {

struct Case {
  const char* input;
  const char* href;  // nullptr: does not parse
  const char* host;  // "-" for no host
  int port;          // -1: none (absent or the default)
  const char* path;
};

const Case kCases[] = {
    // Scheme and host lower-cased, default port dropped, "/" as the empty special path.
    {"HTTPS://Halvex.AI", "https://halvex.ai/", "halvex.ai", -1, "/"},
    {"https://halvex.ai:443/x", "https://halvex.ai/x", "halvex.ai", -1, "/x"},
    {"http://halvex.ai:0080/", "http://halvex.ai/", "halvex.ai", -1, "/"},
    {"https://halvex.ai:8443", "https://halvex.ai:8443/", "halvex.ai", 8443, "/"},
    {"https://halvex.ai:65535/", "https://halvex.ai:65535/", "halvex.ai", 65535, "/"},
    {"https://halvex.ai:65536/", nullptr, "", 0, ""},
    {"https://halvex.ai:1x/", nullptr, "", 0, ""},
    {"https://halvex.ai:/", "https://halvex.ai/", "halvex.ai", -1, "/"},
    // Special schemes read "\" as "/": the host ends at the first of either.
    {"https://evil.example\\@halvex.ai/", "https://evil.example/@halvex.ai/", "evil.example", -1, "/@halvex.ai/"},
    {"https:\\\\halvex.ai\\a\\b", "https://halvex.ai/a/b", "halvex.ai", -1, "/a/b"},
    {"https:halvex.ai/x", "https://halvex.ai/x", "halvex.ai", -1, "/x"},
    {"https:///halvex.ai/", "https://halvex.ai/", "halvex.ai", -1, "/"},
    {"https://user:pw@halvex.ai/", "https://user:pw@halvex.ai/", "halvex.ai", -1, "/"},
    {"https://a@b@halvex.ai/", "https://a%40b@halvex.ai/", "halvex.ai", -1, "/"},
    {"https://@halvex.ai/", "https://halvex.ai/", "halvex.ai", -1, "/"},
    {"https://user@/", nullptr, "", 0, ""},
    // Tabs and newlines vanish anywhere; outer spaces and controls are trimmed.
    {"  \thttps://hal\tvex.a\ni/p\ra\n  ", "https://halvex.ai/pa", "halvex.ai", -1, "/pa"},
    {"java\nscript:alert(1)", "javascript:alert(1)", "-", -1, "alert(1)"},
    // IPv4 in every number form.
    {"http://127.1/", "http://127.0.0.1/", "127.0.0.1", -1, "/"},
    {"http://0x7f.0.0.1/", "http://127.0.0.1/", "127.0.0.1", -1, "/"},
    {"http://0177.0.0.1/", "http://127.0.0.1/", "127.0.0.1", -1, "/"},
    {"http://2130706433/", "http://127.0.0.1/", "127.0.0.1", -1, "/"},
    {"http://0x7F000001:4123/", "http://127.0.0.1:4123/", "127.0.0.1", 4123, "/"},
    {"http://127.0.0.1./", "http://127.0.0.1/", "127.0.0.1", -1, "/"},
    {"http://0x/", "http://0.0.0.0/", "0.0.0.0", -1, "/"},
    {"http://1.2.3.4.5/", nullptr, "", 0, ""},
    {"http://256.0.0.1/", nullptr, "", 0, ""},
    {"http://4294967296/", nullptr, "", 0, ""},
    {"http://09.0.0.1/", nullptr, "", 0, ""},
    {"http://foo.0x/", nullptr, "", 0, ""},
    {"http://1.2.3.a/", "http://1.2.3.a/", "1.2.3.a", -1, "/"},
    // Percent-escapes in a host are decoded before it is read.
    {"https://app%2Ehalvex.ai/", "https://app.halvex.ai/", "app.halvex.ai", -1, "/"},
    {"http://%31%32%37.1/", "http://127.0.0.1/", "127.0.0.1", -1, "/"},
    {"https://halvex.ai%2F.evil.example/", nullptr, "", 0, ""},
    {"https://ha%00lvex.ai/", nullptr, "", 0, ""},
    {"https://%zz.example/", nullptr, "", 0, ""},
    {"https://ex ample.com/", nullptr, "", 0, ""},
    {"https://exa<mple.com/", nullptr, "", 0, ""},
    // IDNA: non-ASCII labels in their ASCII form, full-width dots included.
    {"https://b\xc3\xbc" "cher.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example", -1, "/"},
    {"https://HALVEX\xe3\x80\x82" "AI/", "https://halvex.ai/", "halvex.ai", -1, "/"},
    {"https://\xe2\x80\x8b/", nullptr, "", 0, ""},
    // IPv6 hosts: compressed, lower case, in brackets.
    {"http://[::1]:4123/", "http://[::1]:4123/", "[::1]", 4123, "/"},
    {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "[::1]", -1, "/"},
    {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", "[2001:db8::1:0:0:1]", -1, "/"},
    {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/", "[::ffff:7f00:1]", -1, "/"},
    {"http://[::1/", nullptr, "", 0, ""},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, "", 0, ""},
    {"http://[::1::]/", nullptr, "", 0, ""},
    // A stray "%" stays where it is; paths lose dot segments, encoded ones too.
    {"http://localhost:8099/%zz?phish=1", "http://localhost:8099/%zz?phish=1", "localhost", 8099, "/%zz"},
    {"https://halvex.ai/#%", "https://halvex.ai/#%", "halvex.ai", -1, "/"},
    {"https://halvex.ai/a/./b/../c", "https://halvex.ai/a/c", "halvex.ai", -1, "/a/c"},
    {"https://halvex.ai/code/connect/%2e%2E/x", "https://halvex.ai/code/x", "halvex.ai", -1, "/code/x"},
    {"https://halvex.ai/../../x", "https://halvex.ai/x", "halvex.ai", -1, "/x"},
    {"https://halvex.ai/a/..", "https://halvex.ai/", "halvex.ai", -1, "/"},
    {"https://halvex.ai/a b\"<>`{}|", "https://halvex.ai/a%20b%22%3C%3E%60%7B%7D|", "halvex.ai", -1,
     "/a%20b%22%3C%3E%60%7B%7D|"},
    {"https://halvex.ai/\xc3\xa9?\xc3\xa9'#\xc3\xa9`", "https://halvex.ai/%C3%A9?%C3%A9%27#%C3%A9%60", "halvex.ai", -1,
     "/%C3%A9"},
    {"https://halvex.ai/\xff", "https://halvex.ai/%EF%BF%BD", "halvex.ai", -1, "/%EF%BF%BD"},
    // Non-special schemes: opaque paths, opaque hosts kept in their case.
    {"mailto:Someone@Halvex.ai?subject=x", "mailto:Someone@Halvex.ai?subject=x", "-", -1, "Someone@Halvex.ai"},
    {"vantor://APP/code-start.html", "vantor://APP/code-start.html", "APP", -1, "/code-start.html"},
    {"vantor://app/a\\b", "vantor://app/a\\b", "app", -1, "/a\\b"},
    {"smb://server/share", "smb://server/share", "server", -1, "/share"},
    {"web+x:/.//p", "web+x:/.//p", "-", -1, "//p"},
    {"about:blank", "about:blank", "-", -1, "blank"},
    {"data:text/html,<b>", "data:text/html,<b>", "-", -1, "text/html,<b>"},
    // File URLs.
    {"file:///etc/passwd", "file:///etc/passwd", "", -1, "/etc/passwd"},
    {"file://localhost/etc", "file:///etc", "", -1, "/etc"},
    {"file:c:\\x", "file:///c:/x", "", -1, "/c:/x"},
    // No scheme, or a malformed one: nothing to parse without a base URL.
    {"", nullptr, "", 0, ""},
    {"not a url", nullptr, "", 0, ""},
    {"//halvex.ai/", nullptr, "", 0, ""},
    {"1http://halvex.ai/", nullptr, "", 0, ""},
    {"https://", nullptr, "", 0, ""},
    {"http:", nullptr, "", 0, ""},
};

TEST(UrlParser, FollowsTheWhatwgRules) {
  for (const Case& c : kCases) {
    auto parsed = parse_url(c.input);
    if (!c.href) {
      EXPECT_FALSE(parsed) << c.input << " parsed as " << parsed->text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ(parsed->text, c.href) << c.input;
    EXPECT_EQ(parsed->host.value_or("-"), c.host) << c.input;
    EXPECT_EQ(parsed->port ? int(*parsed->port) : -1, c.port) << c.input;
    EXPECT_EQ(parsed->path, c.path) << c.input;
    // A serialisation parses to itself.
    auto again = parse_url(parsed->text);
    ASSERT_TRUE(again) << parsed->text;
    EXPECT_EQ(again->text, parsed->text);
  }
}

}  // namespace
}  // namespace vantor_desktop::platform
