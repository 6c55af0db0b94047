/*
 * Checks that Opener::mailto_fields_only rebuilds a mailto link from its address plus only the to,
 * cc, bcc, subject and body fields, whose names match in any letter case. The scheme is
 * lower-cased, the fragment and empty fields are dropped, and any link with another scheme is
 * returned unchanged.
 */
#include "platform/desktop/opener.h"

#include <gtest/gtest.h>

namespace vantor_desktop {
namespace {

TEST(Opener, MailtoLinksKeepOnlyTheAddressAndTheFiveFields) {
  struct Case {
    const char* url;
    // The exact text expected back, which equals url when nothing is removed.
    const char* passed;
  } cases[] = {
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"mailto:a@example.com?subject=Hi&body=Hello%20there", "mailto:a@example.com?subject=Hi&body=Hello%20there"},
      {"mailto:victim@example.com?attach=/etc/passwd", "mailto:victim@example.com"},
      {"mailto:a@example.com?attach=/etc/passwd&subject=x&attachment=~/.ssh/id_rsa&body=y",
       "mailto:a@example.com?subject=x&body=y"},
      {"mailto:?to=a@example.com&CC=b@example.com&Bcc=c@example.com&X-Mailer=z",
       "mailto:?to=a@example.com&CC=b@example.com&Bcc=c@example.com"},
      {"MAILTO:a@example.com?Subject=x#frag", "mailto:a@example.com?Subject=x"},
      {"mailto:a@example.com?%61ttach=/etc/passwd&body", "mailto:a@example.com?body"},  // encoded names are dropped
      {"mailto:a@example.com?&&subject=x&", "mailto:a@example.com?subject=x"},
      {"mailto:a@example.com?in-reply-to=%3Cid%3E", "mailto:a@example.com"},
      {"https://example.com/?attach=1", "https://example.com/?attach=1"},  // other schemes unchanged
      {"tel:+123", "tel:+123"},
  };
  // Streaming url into the failure message shows which case failed.
  for (const auto& c : cases) EXPECT_EQ(platform::Opener::mailto_fields_only(c.url), c.passed) << c.url;
}

}  // namespace
}  // namespace vantor_desktop
