// Digests on Linux: zlib's CRC-32, OpenSSL's EVP for the rest. libcrypto
// is loaded the first time a checksum file asks for one of its digests,
// as the sound card's library is: a join without one maps none of it,
// and starts no slower and no larger for the library being there.

#include "platform/shared.h"

#include <dlfcn.h>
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

struct crypto {
  decltype(&OPENSSL_init_crypto) init = nullptr;
  decltype(&EVP_MD_CTX_new) ctx_new = nullptr;
  decltype(&EVP_MD_CTX_free) ctx_free = nullptr;
  decltype(&EVP_DigestInit_ex) digest_init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) final = nullptr;
  decltype(&EVP_md5) md5 = nullptr;
  decltype(&EVP_sha1) sha1 = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_sha512) sha512 = nullptr;
  bool ok = false;
};

template <typename F>
bool take(void* so, const char* name, F& f)
{
  f = reinterpret_cast<F>(dlsym(so, name));
  return f != nullptr;
}

const crypto& lib()
{
  static const crypto loaded = [] {
    crypto c;
    void* so = dlopen(TALVEN_LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
    c.ok = so && take(so, "OPENSSL_init_crypto", c.init) && take(so, "EVP_MD_CTX_new", c.ctx_new) &&
           take(so, "EVP_MD_CTX_free", c.ctx_free) && take(so, "EVP_DigestInit_ex", c.digest_init) &&
           take(so, "EVP_DigestUpdate", c.update) && take(so, "EVP_DigestFinal_ex", c.final) &&
           take(so, "EVP_md5", c.md5) && take(so, "EVP_sha1", c.sha1) && take(so, "EVP_sha256", c.sha256) &&
           take(so, "EVP_sha512", c.sha512);
    // A run may end while a digest is still being made on another thread:
    // OpenSSL's own clean-up at exit must not pull its tables from under it.
    c.ok = c.ok && c.init(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    return c;
  }();
  return loaded;
}

const EVP_MD* md_of(digest_kind k)
{
  const crypto& c = lib();
  if (!c.ok)
    return nullptr;
  switch (k) {
  case digest_kind::md5:
    return c.md5();
  case digest_kind::sha1:
    return c.sha1();
  case digest_kind::sha256:
    return c.sha256();
  case digest_kind::sha512:
    return c.sha512();
  case digest_kind::crc32:
    break;
  }
  return nullptr;
}

}  // namespace

bool digest_here(digest_kind kind) { return kind == digest_kind::crc32 || md_of(kind) != nullptr; }

digest::digest(digest_kind kind) : own(new sys{kind})
{
  own->crc = crc32(0, nullptr, 0);
  if (kind == digest_kind::crc32)
    return;
  const EVP_MD* md = md_of(kind);
  own->ctx = md ? lib().ctx_new() : nullptr;
  own->failed = !own->ctx || lib().digest_init(own->ctx, md, nullptr) != 1;
}

digest::~digest()
{
  if (own->ctx)
    lib().ctx_free(own->ctx);
  delete own;
}

void digest::add(const char* buf, std::size_t n)
{
  const auto* p = reinterpret_cast<const unsigned char*>(buf);
  if (own->kind != digest_kind::crc32) {
    own->failed = own->failed || lib().update(own->ctx, p, n) != 1;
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
    return crc32_hex(own->crc);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (own->failed || lib().final(own->ctx, md, &len) != 1)
    return "";
  return to_hex(md, len);
}
