#include "platform/shared_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace kestrel {
namespace {

// zlib is linked into the tests already: opened again by its name it is the same library.
TEST(SharedLibrary, GivesTheLibrarysOwnFunction) {
  SharedLibrary zlib("libz.so.1");
  std::string error;
  const auto version = reinterpret_cast<decltype(&::zlibVersion)>(zlib.Symbol("zlibVersion", error));
  ASSERT_NE(version, nullptr) << error;
  EXPECT_STREQ(version(), zlibVersion());
  EXPECT_EQ(zlib.Symbol("zlibVersion", error), reinterpret_cast<void*>(version));
}

TEST(SharedLibrary, SaysWhyWhenTheLibraryOrTheNameIsMissing) {
  SharedLibrary missing("libkestrel-missing.so.1");
  std::string error;
  EXPECT_EQ(missing.Symbol("anything", error), nullptr);
  EXPECT_NE(error.find("libkestrel-missing.so.1"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(missing.Symbol("anything", error), nullptr);  // the same answer, not opened again
  EXPECT_NE(error.find("libkestrel-missing.so.1"), std::string::npos) << error;

  SharedLibrary zlib("libz.so.1");
  error.clear();
  EXPECT_EQ(zlib.Symbol("kestrel_no_such_function", error), nullptr);
  EXPECT_NE(error.find("kestrel_no_such_function"), std::string::npos) << error;
}

}  // namespace
}  // namespace kestrel
