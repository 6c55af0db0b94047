// The local pages: served on the shell's own scheme from the built-in page table, each with a
// Content-Security-Policy built for that response.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/types.h"

namespace vantor_desktop::platform {

inline constexpr std::string_view kLocalScheme = "vantor";
inline constexpr std::string_view kLocalHost = "app";
inline constexpr std::string_view kLocalOrigin = "vantor://app";
// Stands in the pages' style elements where each response puts its own nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "{{style-nonce}}";

struct PageResponse {
  std::string html;
  std::string content_security_policy;
};

// Looks the path up in the table and builds the response: the page decompressed, its
// placeholders replaced by the nonce, the policy with the page's own script hashes added to
// "script-src" and the nonce to "style-src". Nothing for a path that is not in the table.
std::optional<PageResponse> serve_local_page(const std::vector<LocalPage>& pages, std::string_view path,
                                             std::string_view policy, std::string_view nonce);

// A fresh random nonce: 16 bytes from the system's random source, base64.
std::string fresh_nonce();

// Adds source expressions to one directive of a policy ("a b; c d" form), keeping the order.
std::string add_to_directive(std::string_view policy, std::string_view directive, std::string_view sources);

}  // namespace vantor_desktop::platform
