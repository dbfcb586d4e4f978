// Digests on Linux: zlib's CRC-32, OpenSSL's EVP for the rest.

#include "platform/platform.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <zlib.h>

struct digest::sys {
  digest_kind kind;
  uLong crc = 0;
  EVP_MD_CTX* ctx = nullptr;
  bool failed = false;
};

namespace {

const EVP_MD* md_of(digest_kind k)
{
  switch (k) {
  case digest_kind::md5: return EVP_md5();
  case digest_kind::sha1: return EVP_sha1();
  case digest_kind::sha256: return EVP_sha256();
  case digest_kind::sha512: return EVP_sha512();
  case digest_kind::crc32: break;
  }
  return nullptr;
}

std::string to_hex(const unsigned char* p, std::size_t n)
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += {digits[p[i] >> 4], digits[p[i] & 15]};
  return s;
}

} // namespace

digest::digest(digest_kind kind) : own(new sys{kind})
{
  // A run may end while a digest is still being made on another thread:
  // OpenSSL's own clean-up at exit must not pull its tables from under it.
  static const bool once = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  (void)once;
  own->crc = crc32(0, nullptr, 0);
  if (const EVP_MD* md = md_of(kind)) {
    own->ctx = EVP_MD_CTX_new();
    own->failed = !own->ctx || EVP_DigestInit_ex(own->ctx, md, nullptr) != 1;
  }
}

digest::~digest()
{
  EVP_MD_CTX_free(own->ctx);
  delete own;
}

void digest::add(const char* buf, std::size_t n)
{
  const auto* p = reinterpret_cast<const unsigned char*>(buf);
  if (own->kind != digest_kind::crc32) {
    own->failed = own->failed || EVP_DigestUpdate(own->ctx, p, n) != 1;
    return;
  }
  // zlib counts in uInt.
  while (n > 0) {
    const uInt step = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
    own->crc = crc32(own->crc, p, step);
    p += step, n -= step;
  }
}

std::string digest::hex()
{
  if (own->kind == digest_kind::crc32) {
    const unsigned long c = own->crc;
    const unsigned char b[4] = {static_cast<unsigned char>(c >> 24), static_cast<unsigned char>(c >> 16),
                                static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)};
    return to_hex(b, 4);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (own->failed || EVP_DigestFinal_ex(own->ctx, md, &len) != 1)
    return "";
  return to_hex(md, len);
}
