/*
 * Hashes bytes to hex MD5 through OpenSSL and joins such a hash with a logical name's extension
 * into a relative path, with an empty string as the failure result.
 */
#include "assets/ContentHash.h"

#include <openssl/evp.h>

#include <cctype>

namespace assets {

std::string md5Hex(const unsigned char* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The empty string returned on failure does not pass isContentHash.
  if (!EVP_Digest(data, size, digest, &len, EVP_md5(), nullptr)) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High nibble first: byte 0x3A gives "3", then "a".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

bool isContentHash(const std::string& text) {
  if (text.size() != 32) return false;
  // unsigned char keeps bytes above 127 non-negative, as isxdigit requires.
  for (unsigned char c : text)
    if (!std::isxdigit(c)) return false;
  return true;
}

bool sameContentHash(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string extensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string storedPath(const std::string& name, const std::string& md5) {
  // With fewer than two characters, substr(2) below would throw std::out_of_range.
  if (md5.size() < 2) return std::string();
  // For example, "abcdef" with "ui/x.png" gives "ab/cdef.png".
  return md5.substr(0, 2) + "/" + md5.substr(2) + extensionOf(name);
}

}  // namespace assets
