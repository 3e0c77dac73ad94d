#include "platform/shared_library.h"

#include <dlfcn.h>

namespace kestrel {

void* SharedLibrary::Symbol(const char* name, std::string& error) {
  std::call_once(once_, [this] {
    // Its own names first, never the program's (RTLD_LOCAL: nothing it defines becomes
    // visible to what is loaded later).
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* reason = dlerror();
      open_error_ = reason ? reason : "cannot be opened";
    }
  });
  if (handle_ == nullptr) {
    error = open_error_;
    return nullptr;
  }
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) {
    const char* reason = dlerror();
    error = reason ? reason : std::string(name) + ": not found";
  }
  return symbol;
}

}  // namespace kestrel
