// Digests on Windows: zlib's CRC-32 (linked in), CNG for the rest.

#include "platform/shared.h"

#include <windows.h>
#include <bcrypt.h>
#include <vector>
#include <zlib.h>

// Bytes given to add run through zlib's CRC or a CNG hash object, as the kind set at construction
// decides, and hex turns the result into text. A CNG call that fails in the constructor or in add
// only sets a flag: later data is then skipped and hex returns an empty string. For the CNG kinds
// hex comes once, after the last add, since finishing a hash ends it.
struct digest::sys {
  digest_kind kind;
  uLong crc = 0;
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;
};

namespace {

LPCWSTR alg_of(digest_kind k)
{
  switch (k) {
  case digest_kind::md5:
    return BCRYPT_MD5_ALGORITHM;
  case digest_kind::sha1:
    return BCRYPT_SHA1_ALGORITHM;
  case digest_kind::sha256:
    return BCRYPT_SHA256_ALGORITHM;
  case digest_kind::sha512:
    return BCRYPT_SHA512_ALGORITHM;
  case digest_kind::crc32:
    break;
  }
  return nullptr;
}

}  // namespace

bool digest_here(digest_kind) { return true; }

digest::digest(digest_kind kind) : own(new sys{kind})
{
  own->crc = crc32(0, nullptr, 0);
  // Null means CRC-32, which needs no handles. If the provider does not open, no hash is created
  // from it.
  if (LPCWSTR alg = alg_of(kind))
    own->failed = !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&own->alg, alg, nullptr, 0)) ||
                  !BCRYPT_SUCCESS(BCryptCreateHash(own->alg, &own->hash, nullptr, 0, nullptr, 0, 0));
}

digest::~digest()
{
  // The hash goes before the provider it was made from.
  if (own->hash)
    BCryptDestroyHash(own->hash);
  if (own->alg)
    BCryptCloseAlgorithmProvider(own->alg, 0);
  delete own;
}

void digest::add(const char* buf, std::size_t n)
{
  auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(buf));
  // Both count in 32 bits.
  while (n > 0) {
    // 2.5 GiB goes in as 1, 1 and 0.5 GiB; casting a size past 32 bits would drop its high bits.
    const ULONG step = n > (1u << 30) ? (1u << 30) : static_cast<ULONG>(n);
    if (own->kind == digest_kind::crc32)
      own->crc = crc32(own->crc, p, step);
    else if (!own->failed)
      own->failed = !BCRYPT_SUCCESS(BCryptHashData(own->hash, p, step, 0));
    p += step, n -= step;
  }
}

std::string digest::hex()
{
  if (own->kind == digest_kind::crc32) {
    return crc32_hex(own->crc);
  }
  // CNG tells the digest's length, 32 bytes for SHA-256, so the buffer fits each kind.
  DWORD len = 0, got = 0;
  if (own->failed || !BCRYPT_SUCCESS(BCryptGetProperty(own->hash, BCRYPT_HASH_LENGTH,
                                                       reinterpret_cast<PUCHAR>(&len), sizeof len, &got, 0)))
    return "";
  std::vector<unsigned char> md(len);
  if (!BCRYPT_SUCCESS(BCryptFinishHash(own->hash, md.data(), len, 0)))
    return "";
  return to_hex(md.data(), md.size());
}
