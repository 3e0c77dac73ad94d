#pragma once
// A shared library opened on its first use rather than at the program's start.

#include <mutex>
#include <string>

namespace kestrel {

class SharedLibrary {
 public:
  // `soname` as the library names itself ("libarchive.so.13"); nothing is opened yet.
  explicit SharedLibrary(const char* soname) : soname_(soname) {}
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The library's own `name` (not one another library or the program defines), the
  // library opened on the first call, from any thread; nullptr when the library cannot
  // be opened or lacks the name, with the reason in `error`.
  void* Symbol(const char* name, std::string& error);
  const char* soname() const noexcept { return soname_; }

 private:
  const char* soname_;
  std::once_flag once_;
  void* handle_ = nullptr;
  std::string open_error_;
};

}  // namespace kestrel
