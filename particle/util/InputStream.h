#pragma once
// Byte-level reader of effect data. Reads never leave the buffer: a read that would is a
// format error, which is sticky (every later read yields 0 and consumes nothing) and keeps
// the first diagnostic text, so a record reader can read straight through and check once.
#include <cstddef>
#include <cstdint>

namespace particle {

enum Endian {
  ENDIAN_BIG = 0,
  ENDIAN_LITTLE = 1,  // any nonzero value behaves the same
};

class InputStream {
 public:
  InputStream();
  InputStream(const unsigned char* data, int32_t length, Endian endian);
  virtual ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Re-targets the stream: offset 0, error state cleared, allowance recomputed.
  void Set(const unsigned char* data, int32_t length, Endian endian);

  unsigned char ReadByte();
  bool ReadBoolean();
  // Copies count bytes to dst; false (and the stream failed) when they are not all there.
  bool Read(void* dst, int32_t count);
  bool Skip(int32_t count);
  int16_t ReadShort();
  uint16_t ReadUnsignedShort();
  uint32_t ReadInt();
  uint64_t ReadLong();
  // The bytes in file order reinterpreted as a native value, no byte-order handling.
  float ReadFloat();
  double ReadDouble();

  int32_t Available() const { return m_nLength - m_nOffset; }
  int32_t Length() const { return m_nLength; }
  int32_t Offset() const { return m_nOffset; }
  const unsigned char* Data() const { return m_pData; }
  Endian GetEndian() const { return m_eEndian; }

  // Checks that count bytes could be read now (Read's rule and diagnostic) without reading.
  bool Require(int32_t count);

  // Memory that records built from this stream may allocate beyond the bytes they consume
  // (sample tables expand keys). Starts at kAllowanceBase + kAllowancePerByte * length.
  bool Allow(size_t bytes);
  size_t Allowance() const { return m_uAllowance; }
  void SetAllowance(size_t bytes) { m_uAllowance = bytes; }
  static constexpr size_t kAllowanceBase = 1u << 20;
  static constexpr size_t kAllowancePerByte = 256;

  // Format errors. Failed() stays set until Set(); Error() is the first diagnostic ("" when
  // the error has no text, such as a read from a stream without data).
  bool Failed() const { return m_bFailed; }
  const char* Error() const { return m_szError; }
  // Marks a format error found by a record reader (text may be null).
  void Fail(const char* text);

 protected:
  const unsigned char* m_pData;
  Endian m_eEndian;
  int32_t m_nLength;
  int32_t m_nOffset;

 private:
  bool m_bFailed;
  size_t m_uAllowance;
  char m_szError[128];
};

// Reads a whole file through a private read-only mapping.
class FileInputStream : public InputStream {
 public:
  FileInputStream(const char* path, Endian endian);
  FileInputStream(const unsigned char* data, int32_t length, Endian endian);
  ~FileInputStream() override;

 private:
  int m_nFile;
  void* m_pMapped;
  size_t m_uMappedLength;
};

}  // namespace particle
