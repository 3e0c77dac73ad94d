#pragma once
// The product texts written into saved files, and the author's homepage address.
// The addresses are settings of the build: change them here.

namespace kestrel {

inline constexpr const char* kProductBanner = "KESTREL ver.x20230907";
inline constexpr const char* kHomepageUrl = "https://kestrel.example.org/";

}  // namespace kestrel
