#pragma once
// The product's name, build and web addresses. The two addresses are settings of the
// build: change them here.

#include <string_view>

#include "kestrel_version.h"

namespace kestrel {

inline constexpr std::string_view kProductBanner = "KESTREL ver.x20230907";
inline constexpr std::string_view kVersionText = "ver.20230907";
inline constexpr std::string_view kBuildDate = "20230907";

// The build date is the project's version without its dots: a new version in
// CMakeLists.txt stops the build until these texts follow it.
constexpr bool IsVersionDate(std::string_view version, std::string_view date) {
  std::size_t at = 0;
  for (const char c : version) {
    if (c == '.') continue;
    if (at == date.size() || date[at++] != c) return false;
  }
  return at == date.size();
}
static_assert(IsVersionDate(kVersion, kBuildDate));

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
