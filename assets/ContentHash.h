#pragma once
// Content hashes and the stored layout of resources: a file is kept under its MD5 in hex,
// split after two characters, with the extension of its logical name.
#include <cstddef>
#include <string>

namespace assets {

// Lower-case hexadecimal MD5 of the bytes (32 characters).
std::string md5Hex(const unsigned char* data, size_t size);

// True for exactly 32 hexadecimal characters (either case).
bool isContentHash(const std::string& text);

// True when the hashes name the same content (hex compared case-insensitively).
bool sameContentHash(const std::string& a, const std::string& b);

// The extension of a logical name: from its last "." to the end, "" without a ".".
std::string extensionOf(const std::string& name);

// The stored (real) path: md5[0..2) + "/" + md5[2..) + extension of the name. With md5 a
// content hash it stays inside the store: the extension holds no "." after its first
// character, so no ".." component can follow the hash.
std::string storedPath(const std::string& name, const std::string& md5);

}  // namespace assets
