// libarchive (archives in verify) and libcrypto (SHA-1) loaded on their first call rather
// than at every start: the two and what they bring (libxml2, ICU, nettle, the
// compressors) are a dozen libraries whose symbols the loader would bind before main(),
// about two thirds of what a call like `info` costs. Each function kestrel uses is
// defined here and forwards to the real one; cli/CMakeLists.txt links kestrel-cli with
// --as-needed, so the libraries are no longer among its start-up ones. A function
// missing here is simply bound at start again: nothing goes wrong, only the start is
// slower. The real headers are included, so a definition that does not match its
// declaration does not compile.

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/shared_library.h"

namespace {

// A library that cannot be loaded is an installation fault the program cannot go on
// from, as it would not have started with the library linked.
void* RealSymbol(kestrel::SharedLibrary& library, const char* name) {
  std::string error;
  void* symbol = library.Symbol(name, error);
  if (symbol == nullptr) {
    std::fprintf(stderr, "kestrel-cli: %s: %s\n", library.soname(), error.c_str());
    std::_Exit(1);
  }
  return symbol;
}

kestrel::SharedLibrary& Archive() {
  static kestrel::SharedLibrary library(KESTREL_LIBARCHIVE_SONAME);
  return library;
}

kestrel::SharedLibrary& Crypto() {
  static kestrel::SharedLibrary library(KESTREL_LIBCRYPTO_SONAME);
  return library;
}

}  // namespace

// The real `name` of `library`, looked up once.
#define KESTREL_REAL(library, name) \
  static const auto real = reinterpret_cast<decltype(&::name)>(RealSymbol(library(), #name))

extern "C" {

struct archive* archive_read_new(void) {
  KESTREL_REAL(Archive, archive_read_new);
  return real();
}
int archive_read_support_format_zip(struct archive* a) {
  KESTREL_REAL(Archive, archive_read_support_format_zip);
  return real(a);
}
int archive_read_support_format_7zip(struct archive* a) {
  KESTREL_REAL(Archive, archive_read_support_format_7zip);
  return real(a);
}
int archive_read_open_filename(struct archive* a, const char* filename, size_t block_size) {
  KESTREL_REAL(Archive, archive_read_open_filename);
  return real(a, filename, block_size);
}
int archive_read_next_header(struct archive* a, struct archive_entry** entry) {
  KESTREL_REAL(Archive, archive_read_next_header);
  return real(a, entry);
}
la_ssize_t archive_read_data(struct archive* a, void* data, size_t size) {
  KESTREL_REAL(Archive, archive_read_data);
  return real(a, data, size);
}
int archive_read_free(struct archive* a) {
  KESTREL_REAL(Archive, archive_read_free);
  return real(a);
}
const char* archive_error_string(struct archive* a) {
  KESTREL_REAL(Archive, archive_error_string);
  return real(a);
}
__LA_MODE_T archive_entry_filetype(struct archive_entry* e) {
  KESTREL_REAL(Archive, archive_entry_filetype);
  return real(e);
}
int archive_entry_is_encrypted(struct archive_entry* e) {
  KESTREL_REAL(Archive, archive_entry_is_encrypted);
  return real(e);
}
const char* archive_entry_pathname(struct archive_entry* e) {
  KESTREL_REAL(Archive, archive_entry_pathname);
  return real(e);
}
const char* archive_entry_pathname_utf8(struct archive_entry* e) {
  KESTREL_REAL(Archive, archive_entry_pathname_utf8);
  return real(e);
}
la_int64_t archive_entry_size(struct archive_entry* e) {
  KESTREL_REAL(Archive, archive_entry_size);
  return real(e);
}
int archive_entry_size_is_set(struct archive_entry* e) {
  KESTREL_REAL(Archive, archive_entry_size_is_set);
  return real(e);
}

EVP_MD* EVP_MD_fetch(OSSL_LIB_CTX* ctx, const char* algorithm, const char* properties) {
  KESTREL_REAL(Crypto, EVP_MD_fetch);
  return real(ctx, algorithm, properties);
}
const EVP_MD* EVP_sha1(void) {
  KESTREL_REAL(Crypto, EVP_sha1);
  return real();
}
EVP_MD_CTX* EVP_MD_CTX_new(void) {
  KESTREL_REAL(Crypto, EVP_MD_CTX_new);
  return real();
}
void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
  KESTREL_REAL(Crypto, EVP_MD_CTX_free);
  real(ctx);
}
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
  KESTREL_REAL(Crypto, EVP_DigestInit_ex);
  return real(ctx, type, impl);
}
int EVP_DigestInit_ex2(EVP_MD_CTX* ctx, const EVP_MD* type, const OSSL_PARAM params[]) {
  KESTREL_REAL(Crypto, EVP_DigestInit_ex2);
  return real(ctx, type, params);
}
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count) {
  KESTREL_REAL(Crypto, EVP_DigestUpdate);
  return real(ctx, data, count);
}
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
  KESTREL_REAL(Crypto, EVP_DigestFinal_ex);
  return real(ctx, md, size);
}

}  // extern "C"
