/*
 * Turns integers into bytes in the stream's byte order and hands them to the virtual Write, the
 * one method a sink has to supply. The in-memory sink appends to a buffer it owns and grows as
 * needed. Growth replaces that buffer and RemoveHead shifts its contents, so fetch Bytes() again
 * after either.
 */
#include "particle/util/OutputStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace particle {

void OutputStream::WriteShort(int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  unsigned char b[2];
  if (m_eEndian == ENDIAN_BIG) {
    b[0] = static_cast<unsigned char>(u >> 8);
    b[1] = static_cast<unsigned char>(u);
  } else {
    b[0] = static_cast<unsigned char>(u);
    b[1] = static_cast<unsigned char>(u >> 8);
  }
  Write(b, 2);
}

void OutputStream::WriteInt(uint32_t v) {
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) {
    // For 0x12345678 the big-endian shifts 24, 16, 8, 0 give 12 34 56 78; little-endian reverses
    // them.
    int shift = m_eEndian == ENDIAN_BIG ? 8 * (3 - i) : 8 * i;
    b[i] = static_cast<unsigned char>(v >> shift);
  }
  Write(b, 4);
}

void OutputStream::WriteLong(uint64_t v) {
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) {
    int shift = m_eEndian == ENDIAN_BIG ? 8 * (7 - i) : 8 * i;
    b[i] = static_cast<unsigned char>(v >> shift);
  }
  Write(b, 8);
}

ByteArrayOutputStream::ByteArrayOutputStream(size_t initialCapacity, Endian endian)
    : OutputStream(endian),
      m_pBytes(initialCapacity ? new unsigned char[initialCapacity] : nullptr),
      m_uCapacity(initialCapacity),
      m_uCount(0) {}

ByteArrayOutputStream::~ByteArrayOutputStream() { delete[] m_pBytes; }

void ByteArrayOutputStream::Write(const void* bytes, size_t count) {
  if (count == 0) return;
  if (m_uCount + count > m_uCapacity) {
    // Doubling keeps repeated small writes cheap. With 4 of 4 bytes used, adding 1 grows to 9,
    // while adding 10 needs 14 and gets 15.
    size_t grown = m_uCapacity * 2 + 1;
    if (grown < m_uCount + count) grown = m_uCount + count + 1;
    unsigned char* next = new unsigned char[grown];
    if (m_uCount) memcpy(next, m_pBytes, m_uCount);
    delete[] m_pBytes;
    m_pBytes = next;
    m_uCapacity = grown;
  }
  memcpy(m_pBytes + m_uCount, bytes, count);
  m_uCount += count;
}

void ByteArrayOutputStream::RemoveHead(size_t n) {
  if (n > m_uCount) {
    fprintf(stderr, "Assertion failed: count<=length\n");
    abort();
  }
  // The ranges may overlap, hence memmove; the capacity is unchanged.
  memmove(m_pBytes, m_pBytes + n, m_uCount - n);
  m_uCount -= n;
}

}  // namespace particle
