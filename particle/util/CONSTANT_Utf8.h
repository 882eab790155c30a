#pragma once
// A growable, always NUL-terminated byte string as stored in effect data.
#include <cstdint>

#include "particle/util/InputStream.h"
#include "particle/util/OutputStream.h"

namespace particle {

class CONSTANT_Utf8 {
 public:
  CONSTANT_Utf8();
  CONSTANT_Utf8(const char* text);  // NOLINT: converts like the C string it holds
  CONSTANT_Utf8(const CONSTANT_Utf8& other);
  CONSTANT_Utf8& operator=(const CONSTANT_Utf8& other);
  CONSTANT_Utf8& operator=(const char* text);
  virtual ~CONSTANT_Utf8();

  // Signed 16-bit length, then the bytes. False on a format error (the string is then empty).
  bool Read(InputStream& stream);
  // 32-bit length, then the bytes: the form every particle record uses.
  bool Read4HeadUTF(InputStream& stream);
  void Write(OutputStream& stream) const;

  void Set(const char* text);
  void Set(const char* bytes, int32_t length);
  const char* Data() const { return m_pData ? m_pData : ""; }
  int32_t Length() const { return m_nLen; }

  int Equal(const CONSTANT_Utf8& other) const;
  int Equal(const char* text) const;
  int IndexOf(char c) const;
  int LastIndexOf(char c) const;

 private:
  bool ReadBody(InputStream& stream, int32_t length);

  int32_t m_nLen;
  char* m_pData;  // m_nLen bytes plus a terminating 0; null until first set
};

}  // namespace particle
