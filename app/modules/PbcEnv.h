#pragma once
// The type model and wire code behind the low-level half of "protobuf.c" (the _env_*,
// _rmessage_*, _wmessage_* and _pattern_* functions). Plain C++, no Lua.
//
// Types live in one name space per environment and are merged by name: a second file that
// defines a message already known adds the fields the first did not have. That is why the
// model is ours rather than a descriptor pool, which refuses a name defined twice; the
// descriptor sets themselves are parsed by libprotobuf.
//
// Input is untrusted: every reader is bounded by the slice it is given and reports failure
// as a return value; nesting is capped at kMaxNesting.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pbc {

constexpr int kMaxNesting = 1000;

// Field types as a FieldDescriptorProto numbers them.
enum ProtoType : int {
  kDouble = 1, kFloat = 2, kInt64 = 3, kUInt64 = 4, kInt32 = 5, kFixed64 = 6, kFixed32 = 7, kBool = 8,
  kString = 9, kGroup = 10, kMessage = 11, kBytes = 12, kUInt32 = 13, kEnum = 14, kSFixed32 = 15,
  kSFixed64 = 16, kSInt32 = 17, kSInt64 = 18,
};

// The type codes scripts see; +kRepeated for repeated and packed fields.
enum TypeCode : int {
  kCodeUnknown = 0, kCodeInt = 1, kCodeReal = 2, kCodeBool = 3, kCodeEnum = 4, kCodeString = 5,
  kCodeMessage = 6, kCodeFixed64 = 7, kCodeFixed32 = 8, kCodeBytes = 9, kCodeInt64 = 10, kCodeUInt = 11,
  kRepeated = 128,
};

enum Wire : int { kVarint = 0, kBits64 = 1, kDelimited = 2, kBits32 = 5 };

struct Enum {
  std::string name;
  std::vector<std::pair<std::string, int32_t>> values;  // declared order
  std::unordered_map<std::string, int32_t> byName;
  std::unordered_map<int32_t, size_t> byId;  // index in values of the first name of an id
};

struct Field {
  std::string name;
  int number = 0;
  bool repeated = false;
  bool required = false;
  bool packed = false;  // only as declared: [packed = true]
  int type = 0;         // ProtoType; 0 until resolved from typeName
  std::string typeName; // message or enum full name, no leading dot
  bool hasDefault = false;
  std::string defaultText;  // as the descriptor holds it (bytes C-escaped, enums by name)
  // Parsed default, for the kinds that have one.
  uint64_t defaultBits = 0;  // integers, bools, enum ids (two's complement)
  double defaultReal = 0;
  std::string defaultBytes;
};

struct Message {
  std::string name;
  std::vector<std::unique_ptr<Field>> fields;  // stable addresses: files may add fields later
  std::unordered_map<std::string, Field*> byName;
  std::unordered_map<int, Field*> byNumber;
  const Field* find(const std::string& n) const {
    auto it = byName.find(n);
    return it == byName.end() ? nullptr : it->second;
  }
  const Field* find(int number) const {
    auto it = byNumber.find(number);
    return it == byNumber.end() ? nullptr : it->second;
  }
};

// A read-only view of input bytes.
struct Slice {
  const char* p = nullptr;
  size_t n = 0;
};

// One field as it stands on the wire.
struct WireField {
  int number = 0;
  int wire = 0;
  uint64_t bits = 0;  // varint and fixed values
  Slice bytes;        // delimited payloads
};

// Splits off the next field; false when the data cannot be split (a bad varint, a group or
// reserved wire type, field number 0, a payload past the end).
bool nextField(Slice& in, WireField& out);
// True when the whole slice splits into fields.
bool splits(Slice in);
// The next element of a packed block whose elements have the given wire type (varint,
// 32 or 64 bits); false at the end or on a truncated element.
bool nextPacked(Slice& in, int wire, uint64_t& bits);
// True when the whole block splits into elements of that wire type.
bool packedSplits(Slice in, int wire);

class Schema {
 public:
  Schema();
  // The error texts of registration, as scripts read them from the last error.
  enum Result { kOk, kBadSet, kEmpty, kBadFile, kDependency };
  Result registerSet(const char* data, size_t len);

  const Message* message(const std::string& name) const;
  const Enum* enumType(const std::string& name) const;
  // The script type code of a field (0 for groups and unresolvable types), without kRepeated.
  int code(const Field& f) const;
  // The resolved ProtoType of a field (its declared type, or found from its type name).
  int typeOf(const Field& f) const;
  // The enum id a field's default stands for (declared default, else the first value).
  int32_t enumDefault(const Field& f) const;

 private:
  struct FileSink;
  void addFile(const void* fileProto);
  Message* messageSlot(const std::string& name);
  Enum* enumSlot(const std::string& name);
  std::unordered_map<std::string, std::unique_ptr<Message>> m_mapMessages;
  std::unordered_map<std::string, std::unique_ptr<Enum>> m_mapEnums;
  std::unordered_map<std::string, bool> m_mapFiles;
};

// The value of a field at the width and sign its type gives, from its wire form. For
// integer kinds the result is two's complement in 64 bits; reals come back as their bits
// reinterpreted (see realOf).
int64_t intOf(int type, int wire, uint64_t bits);
double realOf(int type, int wire, uint64_t bits);
inline bool isIntegral(int type) {
  return type != kDouble && type != kFloat && type != kString && type != kBytes && type != kMessage && type != kGroup;
}
inline bool isDelimited(int type) { return type == kString || type == kBytes || type == kMessage; }
// The wire type a packed element of this type uses; -1 when it cannot be packed.
int packedWire(int type);

// Encoding helpers. putValue writes the value only (no key), for packed blocks.
void putVarint(std::string& out, uint64_t v);
void putKey(std::string& out, int number, int wire);
// Writes an integral value for a field of the given type (value already two's complement).
void putInteger(std::string& out, int type, uint64_t v);
void putReal(std::string& out, int type, double v);
int wireOf(int type);
// The 64-bit value an integral type keeps of v (int32 keeps 32 bits sign-extended, uint32
// the low 32 bits, bool 0 or 1, ...), so it can be compared with the field's default.
uint64_t narrow(int type, uint64_t v);

// A conversion of a double to a 64-bit integer that saturates instead of being undefined.
int64_t toInt64(double x);
uint64_t toUInt64(double x);

}  // namespace pbc
