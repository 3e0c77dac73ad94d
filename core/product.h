#pragma once
// The product's name, build and web addresses. The two addresses are settings of the
// build: change them here.

#include <string_view>

namespace kestrel {

inline constexpr std::string_view kProductBanner = "KESTREL ver.x20230907";
inline constexpr std::string_view kVersionText = "ver.20230907";
inline constexpr std::string_view kBuildDate = "20230907";

inline constexpr std::string_view kHomepageUrl = "http://kestrel.example.org/";
inline constexpr std::string_view kNesCartDbUrl = "https://nescartdb.com/";

// The host name of an address: "http://host:8080/path" gives "host".
constexpr std::string_view HostOf(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  const auto end = url.find_first_of(":/?#");
  return end == std::string_view::npos ? url : url.substr(0, end);
}

inline constexpr std::string_view kHomepageHost = HostOf(kHomepageUrl);
static_assert(kHomepageHost == "kestrel.example.org");

}  // namespace kestrel
