/*
 * Reads integers, floats and raw bytes from a borrowed buffer or a mapped file, moving one offset
 * forward. Multi-byte numbers are built on ReadByte, while Read leans on Require for its bounds
 * check. Failures go through Fail, which latches the error until Set, so a caller can read a whole
 * record and test Failed once. Allow spends a separate memory budget derived from the input
 * length.
 */
#include "particle/util/InputStream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace particle {

InputStream::InputStream() : m_pData(nullptr), m_eEndian(ENDIAN_BIG), m_nLength(0), m_nOffset(0) {
  Set(nullptr, 0, ENDIAN_BIG);
}

InputStream::InputStream(const unsigned char* data, int32_t length, Endian endian)
    : m_pData(nullptr), m_eEndian(ENDIAN_BIG), m_nLength(0), m_nOffset(0) {
  Set(data, length, endian);
}

InputStream::~InputStream() = default;

void InputStream::Set(const unsigned char* data, int32_t length, Endian endian) {
  // Only the pointer is kept, so data must outlive its use here.
  m_pData = data;
  m_eEndian = endian;
  m_nLength = (data != nullptr && length > 0) ? length : 0;
  m_nOffset = 0;
  m_bFailed = false;
  m_szError[0] = '\0';
  // A 1000-byte input may expand by 1048576 + 256 * 1000 = 1304576 bytes.
  m_uAllowance = kAllowanceBase + kAllowancePerByte * static_cast<size_t>(m_nLength);
}

void InputStream::Fail(const char* text) {
  if (m_bFailed) return;  // the first diagnostic is the one that explains the rest
  m_bFailed = true;
  if (text) {
    snprintf(m_szError, sizeof m_szError, "%s", text);
  }
}

unsigned char InputStream::ReadByte() {
  if (m_bFailed) return 0;
  if (m_pData == nullptr) {
    Fail(nullptr);
    return 0;
  }
  if (static_cast<int64_t>(m_nOffset) + 1 > m_nLength) {
    char text[64];
    snprintf(text, sizeof text, "InputStream::ReadByte(offset:%d,length:%d)", m_nOffset, m_nLength);
    Fail(text);
    return 0;
  }
  return m_pData[m_nOffset++];
}

bool InputStream::ReadBoolean() {
  if (m_bFailed) return false;
  if (m_pData == nullptr) {
    Fail(nullptr);
    return false;
  }
  if (static_cast<int64_t>(m_nOffset) + 1 > m_nLength) {
    char text[64];
    snprintf(text, sizeof text, "InputStream::ReadBoolean(offset:%d,length:%d)", m_nOffset,
             m_nLength);
    Fail(text);
    return false;
  }
  return m_pData[m_nOffset++] != 0;
}

bool InputStream::Require(int32_t count) {
  if (m_bFailed) return false;
  if (m_pData == nullptr) {
    Fail(nullptr);
    return false;
  }
  // Widening to 64 bits keeps offset plus a large count from overflowing before the comparison. A
  // count of 0 passes even at the end, provided there is data.
  if (count < 0 || static_cast<int64_t>(m_nOffset) + count > m_nLength) {
    char text[128];
    snprintf(text, sizeof text,
             "InputStream::Read(offset:%d,length:%d,available=%d,readLength:%d)", m_nOffset,
             m_nLength, m_nLength - m_nOffset, count);
    Fail(text);
    return false;
  }
  return true;
}

bool InputStream::Read(void* dst, int32_t count) {
  if (m_bFailed) return false;
  if (dst == nullptr) {
    Fail(nullptr);
    return false;
  }
  if (!Require(count)) return false;
  if (count > 0) memcpy(dst, m_pData + m_nOffset, static_cast<size_t>(count));
  m_nOffset += count;
  return true;
}

bool InputStream::Skip(int32_t count) {
  if (m_bFailed) return false;
  if (count < 0 || static_cast<int64_t>(m_nOffset) + count > m_nLength) {
    Fail(nullptr);
    return false;
  }
  m_nOffset += count;
  return true;
}

bool InputStream::Allow(size_t bytes) {
  if (m_bFailed) return false;
  // A refused request fails the whole stream, not just this allocation. An empty stream starts
  // with 1048576 bytes: one request for all of it succeeds, and a further one for 1 byte fails.
  if (bytes > m_uAllowance) {
    char text[128];
    snprintf(text, sizeof text, "InputStream::Allow(offset:%d,length:%d,bytes=%zu)", m_nOffset,
             m_nLength, bytes);
    Fail(text);
    return false;
  }
  m_uAllowance -= bytes;
  return true;
}

int16_t InputStream::ReadShort() { return static_cast<int16_t>(ReadUnsignedShort()); }

uint16_t InputStream::ReadUnsignedShort() {
  // Two statements fix the order of the reads, which the operands of one expression would not.
  // Bytes 12 34 give 0x1234 big-endian and 0x3412 little-endian.
  uint16_t b0 = ReadByte();
  uint16_t b1 = ReadByte();
  return m_eEndian == ENDIAN_BIG ? static_cast<uint16_t>(b0 << 8 | b1)
                                 : static_cast<uint16_t>(b1 << 8 | b0);
}

uint32_t InputStream::ReadInt() {
  // If the data ends inside the value, the missing bytes count as 0: with 12 34 left, big-endian
  // gives 0x12340000 and the stream has failed. Check Failed before using the result.
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t b = ReadByte();
    v = m_eEndian == ENDIAN_BIG ? (v << 8 | b) : (v | b << (8 * i));
  }
  return v;
}

uint64_t InputStream::ReadLong() {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) {
    uint64_t b = ReadByte();
    v = m_eEndian == ENDIAN_BIG ? (v << 8 | b) : (v | b << (8 * i));
  }
  return v;
}

float InputStream::ReadFloat() {
  unsigned char b[4];
  for (unsigned char& c : b) c = ReadByte();
  float f;
  memcpy(&f, b, sizeof f);
  return f;
}

double InputStream::ReadDouble() {
  unsigned char b[8];
  for (unsigned char& c : b) c = ReadByte();
  double d;
  memcpy(&d, b, sizeof d);
  return d;
}

FileInputStream::FileInputStream(const char* path, Endian endian)
    : InputStream(nullptr, 0, endian), m_nFile(-1), m_pMapped(nullptr), m_uMappedLength(0) {
  m_nFile = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  // A file that cannot be opened leaves a stream without data that has not failed yet; the first
  // ReadByte then fails with no text.
  if (m_nFile < 0) return;
  off_t end = lseek(m_nFile, 0, SEEK_END);
  if (end <= 0) return;  // empty (or unseekable) file: no data
  if (end > INT32_MAX) {
    Fail("data!=MAP_FAILED");  // lengths are 32-bit signed
    return;
  }
  void* mapped = mmap(nullptr, static_cast<size_t>(end), PROT_READ, MAP_PRIVATE, m_nFile, 0);
  if (mapped == MAP_FAILED) {
    Fail("data!=MAP_FAILED");
    return;
  }
  m_pMapped = mapped;
  m_uMappedLength = static_cast<size_t>(end);
  Set(static_cast<const unsigned char*>(mapped), static_cast<int32_t>(end), endian);
}

FileInputStream::FileInputStream(const unsigned char* data, int32_t length, Endian endian)
    : InputStream(data, length, endian), m_nFile(-1), m_pMapped(nullptr), m_uMappedLength(0) {}

FileInputStream::~FileInputStream() {
  // The mapping is released through its own pointer, since Set may have pointed m_pData elsewhere.
  // Pointers from Data() into the mapping end here.
  if (m_pMapped) munmap(m_pMapped, m_uMappedLength);
  if (m_nFile >= 0) close(m_nFile);
}

}  // namespace particle
