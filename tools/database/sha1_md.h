#pragma once
// The SHA-1 the hashers of this library share (identify, the cuts, the chip lookup):
// an internal header, not part of the library's interface.

#include <openssl/evp.h>

namespace kestrel::db {

// Fetched once: OpenSSL 3 looks the implementation up on every plain EVP_sha1() init.
inline const EVP_MD* Sha1Md() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return fetched ? fetched : EVP_sha1();
  }();
  return md;
}

}  // namespace kestrel::db
