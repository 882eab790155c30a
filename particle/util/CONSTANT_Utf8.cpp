/*
 * Owns a heap copy of a byte string with an explicit length, so bytes after an embedded NUL
 * survive when one string is copied to another. Constructing from contents, assigning and reading
 * from a stream all end in the two-argument Set, which alone replaces the buffer. The readers take
 * a length prefix, have the stream check it, then copy the bytes and advance; a failed read leaves
 * the string empty.
 */
#include "particle/util/CONSTANT_Utf8.h"

#include <cstring>

namespace particle {

CONSTANT_Utf8::CONSTANT_Utf8() : m_nLen(0), m_pData(nullptr) {}

CONSTANT_Utf8::CONSTANT_Utf8(const char* text) : m_nLen(0), m_pData(nullptr) { Set(text); }

CONSTANT_Utf8::CONSTANT_Utf8(const CONSTANT_Utf8& other) : m_nLen(0), m_pData(nullptr) {
  Set(other.Data(), other.m_nLen);
}

CONSTANT_Utf8& CONSTANT_Utf8::operator=(const CONSTANT_Utf8& other) {
  if (this != &other) Set(other.Data(), other.m_nLen);
  return *this;
}

CONSTANT_Utf8& CONSTANT_Utf8::operator=(const char* text) {
  Set(text);
  return *this;
}

CONSTANT_Utf8::~CONSTANT_Utf8() { delete[] m_pData; }

void CONSTANT_Utf8::Set(const char* text) {
  if (text == nullptr) text = "";
  Set(text, static_cast<int32_t>(strlen(text)));
}

void CONSTANT_Utf8::Set(const char* bytes, int32_t length) {
  if (length < 0) length = 0;
  // Reuse the buffer when the new contents fit, as the string is rewritten often.
  if (m_pData == nullptr || length > m_nLen) {
    // Capacity is not stored, so m_nLen is the only known bound: after going from 10 bytes to 3,
    // setting 5 allocates again. The copy comes before the delete because bytes may point into the
    // old buffer.
    char* next = new char[static_cast<size_t>(length) + 1];
    if (length > 0) memcpy(next, bytes, static_cast<size_t>(length));
    delete[] m_pData;
    m_pData = next;
  } else if (length > 0) {
    memmove(m_pData, bytes, static_cast<size_t>(length));
  }
  m_pData[length] = '\0';
  m_nLen = length;
}

bool CONSTANT_Utf8::ReadBody(InputStream& stream, int32_t length) {
  // The length comes from the file: it is checked against the bytes there (negative or
  // oversized is a format error) before anything is allocated for it.
  if (!stream.Require(length)) {
    Set("");
    return false;
  }
  // Set copies, so the string does not depend on the stream's buffer afterwards. Skip cannot fail
  // once Require has accepted the same length.
  Set(reinterpret_cast<const char*>(stream.Data() + stream.Offset()), length);
  stream.Skip(length);
  return true;
}

bool CONSTANT_Utf8::Read(InputStream& stream) {
  // The sign is kept, so FF FF becomes -1, which ReadBody refuses.
  int16_t length = stream.ReadShort();
  if (stream.Failed()) {
    Set("");
    return false;
  }
  return ReadBody(stream, length);
}

bool CONSTANT_Utf8::Read4HeadUTF(InputStream& stream) {
  int32_t length = static_cast<int32_t>(stream.ReadInt());
  if (stream.Failed()) {
    Set("");
    return false;
  }
  return ReadBody(stream, length);
}

void CONSTANT_Utf8::Write(OutputStream& stream) const {
  stream.WriteShort(static_cast<int16_t>(m_nLen));
  stream.Write(Data(), static_cast<size_t>(m_nLen));
}

int CONSTANT_Utf8::Equal(const CONSTANT_Utf8& other) const {
  // Lengths are compared first, which keeps memcmp within both buffers.
  return m_nLen == other.m_nLen && memcmp(Data(), other.Data(), static_cast<size_t>(m_nLen)) == 0;
}

int CONSTANT_Utf8::Equal(const char* text) const {
  if (text == nullptr) text = "";
  size_t n = strlen(text);
  return n == static_cast<size_t>(m_nLen) && memcmp(Data(), text, n) == 0;
}

int CONSTANT_Utf8::IndexOf(char c) const {
  for (int32_t i = 0; i < m_nLen; ++i)
    if (m_pData[i] == c) return i;
  return -1;
}

int CONSTANT_Utf8::LastIndexOf(char c) const {
  for (int32_t i = m_nLen - 1; i >= 0; --i)
    if (m_pData[i] == c) return i;
  return -1;
}

}  // namespace particle
