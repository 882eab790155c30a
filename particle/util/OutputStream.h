#pragma once
// Writers in the effect data conventions (the counterpart of InputStream), used by tools.
#include <cstddef>
#include <cstdint>

#include "particle/util/InputStream.h"

namespace particle {

class OutputStream {
 public:
  explicit OutputStream(Endian endian) : m_eEndian(endian) {}
  virtual ~OutputStream() = default;
  virtual void Write(const void* bytes, size_t count) = 0;

  void WriteByte(unsigned char v) { Write(&v, 1); }
  void WriteBoolean(bool v) { WriteByte(v ? 1 : 0); }
  void WriteShort(int16_t v);
  void WriteInt(uint32_t v);
  void WriteLong(uint64_t v);
  // Native memory bytes, unchanged.
  void WriteFloat(float v) { Write(&v, sizeof v); }
  void WriteDouble(double v) { Write(&v, sizeof v); }
  Endian GetEndian() const { return m_eEndian; }

 protected:
  Endian m_eEndian;
};

class ByteArrayOutputStream : public OutputStream {
 public:
  ByteArrayOutputStream(size_t initialCapacity, Endian endian);
  ~ByteArrayOutputStream() override;
  ByteArrayOutputStream(const ByteArrayOutputStream&) = delete;
  ByteArrayOutputStream& operator=(const ByteArrayOutputStream&) = delete;

  void Write(const void* bytes, size_t count) override;
  // Drops the first n bytes; n beyond the bytes written is a programming error.
  void RemoveHead(size_t n);

  const unsigned char* Bytes() const { return m_pBytes; }
  size_t Count() const { return m_uCount; }
  size_t Capacity() const { return m_uCapacity; }

 private:
  unsigned char* m_pBytes;
  size_t m_uCapacity;
  size_t m_uCount;
};

}  // namespace particle
