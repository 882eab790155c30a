// Type model and wire code of the low-level codec functions (see PbcEnv.h).
#include "app/modules/PbcEnv.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

namespace pbc {

namespace pb = google::protobuf;

// --- wire --------------------------------------------------------------------------------

namespace {

// Seven bits per byte, lowest group first, with the top bit meaning that more follows: AC 02 is 44
// + (2 << 7) = 300. The slice moves only on success; v may hold a partial value after a failure.
// Input that ends early, or ten bytes that all ask for more, fails.
bool readVarint(Slice& in, uint64_t& v) {
  v = 0;
  for (int shift = 0, i = 0; i < 10; ++i, shift += 7) {
    if (i >= static_cast<int>(in.n)) return false;
    const uint8_t b = static_cast<uint8_t>(in.p[i]);
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) {
      in.p += i + 1;
      in.n -= static_cast<size_t>(i) + 1;
      return true;
    }
  }
  return false;
}

// Starts at the highest byte, so the result doesn't depend on the host's byte order or on the
// alignment of p. The caller checks that n bytes are there.
uint64_t readLittle(const char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

void putLittle(std::string& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

// Splits one field off the front of the slice. The key holds the number above three bits of wire
// type: 0x12 is field 2, wire type 2. After a failure the slice may already stand behind the key,
// so a caller must not carry on from it.
bool nextField(Slice& in, WireField& out) {
  uint64_t key = 0;
  // A key within 32 bits keeps the number below 2^29, so it fits an int.
  if (!readVarint(in, key) || key > UINT32_MAX) return false;
  out.number = static_cast<int>(key >> 3);
  out.wire = static_cast<int>(key & 7);
  if (out.number == 0) return false;
  // Clears what an earlier field left in out, as each wire type sets only one of the two.
  out.bits = 0;
  out.bytes = Slice();
  switch (out.wire) {
    case kVarint:
      return readVarint(in, out.bits);
    case kBits64:
    case kBits32: {
      const size_t n = out.wire == kBits64 ? 8 : 4;
      if (in.n < n) return false;
      out.bits = readLittle(in.p, static_cast<int>(n));
      in.p += n;
      in.n -= n;
      return true;
    }
    case kDelimited: {
      uint64_t len = 0;
      // The length is compared as 64 bits before it is cut to size_t, so a huge one can't turn
      // into a small one.
      if (!readVarint(in, len) || len > in.n) return false;
      // A view into the input, not a copy: it is valid only as long as the buffer behind the
      // slice.
      out.bytes.p = in.p;
      out.bytes.n = static_cast<size_t>(len);
      in.p += len;
      in.n -= static_cast<size_t>(len);
      return true;
    }
    default:
      return false;  // groups and the reserved wire types
  }
}

// Tells whether the bytes divide cleanly into fields. The slice is a copy, so the caller's
// position stays. Empty input passes, and delimited contents are not looked into, so a nested
// message may still be malformed.
bool splits(Slice in) {
  WireField f;
  while (in.n > 0)
    if (!nextField(in, f)) return false;
  return true;
}

// Any wire type other than varint and 64-bit is read as four bytes, so a caller must rule out the
// -1 of packedWire first.
bool nextPacked(Slice& in, int wire, uint64_t& bits) {
  if (wire == kVarint) return readVarint(in, bits);
  const size_t n = wire == kBits64 ? 8 : 4;
  if (in.n < n) return false;
  bits = readLittle(in.p, static_cast<int>(n));
  in.p += n;
  in.n -= n;
  return true;
}

// A run must come out even: ten bytes of a 32-bit type give two values, then fail on the two left
// over. Each value read takes at least one byte, so the loop ends.
bool packedSplits(Slice in, int wire) {
  uint64_t bits;
  while (in.n > 0)
    if (!nextPacked(in, wire, bits)) return false;
  return true;
}

// Turns raw wire bits into the value the type gives them. It and realOf call each other, but each
// hands over only the types that the other settles itself, so the recursion is one step deep.
int64_t intOf(int type, int, uint64_t bits) {
  switch (type) {
    case kInt32:
    case kEnum:
    case kSFixed32:
      // A negative 32-bit value arrives as a sign-extended 64-bit varint; its low half is enough
      // to restore it.
      return static_cast<int32_t>(static_cast<uint32_t>(bits));
    case kFixed32:
    case kUInt32:  // what a writer can put back
      return static_cast<uint32_t>(bits);
    case kSInt32: {
      const uint32_t u = static_cast<uint32_t>(bits);
      // Undoes zigzag: the low bit is the sign. 3 becomes 1 ^ 0xFFFFFFFF, which is -2; 4 becomes 2
      // ^ 0, which is 2.
      return static_cast<int32_t>((u >> 1) ^ (0u - (u & 1)));
    }
    case kSInt64:
      return static_cast<int64_t>((bits >> 1) ^ (0ull - (bits & 1)));
    case kBool:
      return bits != 0;
    case kDouble:
      return toInt64(realOf(type, kBits64, bits));
    case kFloat:
      return toInt64(realOf(type, kBits32, bits));
    default:
      return static_cast<int64_t>(bits);
  }
}

double realOf(int type, int wire, uint64_t bits) {
  // The wire decides the width and the type only breaks the tie, so a double field sent as 32 bits
  // is read as a float.
  const bool asFloat = wire == kBits32 || (wire != kBits64 && type == kFloat);
  if (type != kDouble && type != kFloat) {
    const int64_t i = intOf(type, wire, bits);
    // intOf returns uint64 values as int64_t, where those from 2^63 up look negative; going back
    // through uint64_t restores them.
    return (type == kUInt64 || type == kUInt32 || type == kFixed64) ? static_cast<double>(static_cast<uint64_t>(i))
                                                                     : static_cast<double>(i);
  }
  if (asFloat) {
    const uint32_t u = static_cast<uint32_t>(bits);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return type == kFloat ? static_cast<float>(d) : d;  // a float field holds a float, whatever the wire
}

// The wire type a writer uses for a field type. The 3 for groups is one that nextField refuses,
// and an unresolved type 0 falls to varint.
int wireOf(int type) {
  switch (type) {
    case kDouble:
    case kFixed64:
    case kSFixed64:
      return kBits64;
    case kFloat:
    case kFixed32:
    case kSFixed32:
      return kBits32;
    case kString:
    case kBytes:
    case kMessage:
      return kDelimited;
    case kGroup:
      return 3;
    default:
      return kVarint;
  }
}

// Returns -1 for types that can't be packed, namely the length-delimited ones and groups.
int packedWire(int type) {
  const int w = wireOf(type);
  return w == kDelimited || w == 3 ? -1 : w;
}

// Counterpart of readVarint. 300 gives 44 | 0x80 = AC, then 02. The last push is outside the loop,
// so zero still takes one byte.
void putVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void putKey(std::string& out, int number, int wire) {
  putVarint(out, (static_cast<uint64_t>(number) << 3) | static_cast<uint64_t>(wire));
}

// Cuts a value to what the field type can hold. Signed 32-bit types are widened again with their
// sign, so a negative int32 goes out as a ten-byte varint; for uint32, 2^32 + 5 becomes 5.
uint64_t narrow(int type, uint64_t v) {
  switch (type) {
    case kInt32:
    case kSInt32:
    case kEnum:
    case kSFixed32:
      return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v))));
    case kUInt32:
    case kFixed32:
      return static_cast<uint32_t>(v);
    case kBool:
      return v != 0;
    default:
      return v;
  }
}

void putInteger(std::string& out, int type, uint64_t v) {
  v = narrow(type, v);
  switch (type) {
    case kSInt32: {
      const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(v));
      // Zigzag, the reverse of intOf: for -2 this is 0xFFFFFFFC ^ 0xFFFFFFFF = 3. The left shift
      // is done unsigned because a signed one could overflow.
      putVarint(out, (static_cast<uint32_t>(s) << 1) ^ static_cast<uint32_t>(s >> 31));
      return;
    }
    case kSInt64: {
      const int64_t s = static_cast<int64_t>(v);
      putVarint(out, (static_cast<uint64_t>(s) << 1) ^ static_cast<uint64_t>(s >> 63));
      return;
    }
    case kFixed32:
    case kSFixed32:
      putLittle(out, v, 4);
      return;
    case kFixed64:
    case kSFixed64:
      putLittle(out, v, 8);
      return;
    case kDouble:
    case kFloat:
      putReal(out, type, static_cast<double>(static_cast<int64_t>(v)));
      return;
    default:
      putVarint(out, v);
      return;
  }
}

// Takes a real for any numeric type: integer types go on to putInteger, which sends only double
// and float back here, so the two can't loop.
void putReal(std::string& out, int type, double x) {
  if (type == kFloat) {
    const float f = static_cast<float>(x);
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    putLittle(out, u, 4);
  } else if (type == kDouble) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    putLittle(out, u, 8);
  } else {
    putInteger(out, type, static_cast<uint64_t>(toInt64(x)));
  }
}

// Converting a double outside the target range is undefined, so the ends are clamped and NaN
// becomes 0. The upper test uses 2^63 because INT64_MAX has no exact double; -2^63 itself is in
// range, hence the strict comparison below.
int64_t toInt64(double x) {
  if (!(x == x)) return 0;
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

uint64_t toUInt64(double x) {
  // The negated test catches NaN together with zero and negatives.
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(x);
}

// --- schema ------------------------------------------------------------------------------

namespace {

// A file without a package has an empty scope, and its names must not begin with a dot.
std::string join(const std::string& scope, const std::string& name) {
  return scope.empty() ? name : scope + "." + name;
}

// Descriptors write fully qualified names with a leading dot, while the schema's maps are keyed
// without it.
std::string stripDot(const std::string& s) { return !s.empty() && s[0] == '.' ? s.substr(1) : s; }

// The C escapes protoc writes for bytes defaults: \n \t ... \ooo \xhh.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'v': out.push_back('\v'); break;
      case 'x': {
        int v = 0, n = 0;
        // At most two hex digits: \x41 gives 4 * 16 + 1 = 65, the letter A. A third digit is
        // ordinary text.
        while (n < 2 && i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
          const char h = s[++i];
          v = v * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
          ++n;
        }
        out.push_back(static_cast<char>(v));
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int v = c - '0', n = 1;
          // At most three octal digits, counting the one already read: \101 goes 1, 8, 65.
          while (n < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
            v = v * 8 + (s[++i] - '0');
            ++n;
          }
          out.push_back(static_cast<char>(v));
        } else {
          // Quotes and the backslash stand for themselves, as does any other unlisted character.
          out.push_back(c);
        }
    }
  }
  return out;
}

void parseDefault(Field& f) {
  const char* text = f.defaultText.c_str();
  switch (f.type) {
    case kDouble:
    case kFloat:
      f.defaultReal = std::strtod(text, nullptr);
      break;
    case kBool:
      f.defaultBits = f.defaultText == "true";
      break;
    case kString:
      f.defaultBytes = f.defaultText;
      break;
    case kBytes:
      f.defaultBytes = unescape(f.defaultText);
      break;
    case kUInt32:
    case kUInt64:
    case kFixed32:
    case kFixed64:
      f.defaultBits = std::strtoull(text, nullptr, 0);
      break;
    // An enum default stays text here, since its enum may not be registered yet; enumDefault looks
    // it up on demand. The same goes for type 0, which typeOf settles later.
    case kEnum:
    case kMessage:
    case kGroup:
    case 0:
      break;
    default:
      f.defaultBits = static_cast<uint64_t>(std::strtoll(text, nullptr, 0));
      break;
  }
}

// Checks a message and, by recursion, those nested in it, for what the schema relies on: names to
// key its maps and usable field numbers.
bool validMessage(const pb::DescriptorProto& m) {
  if (m.name().empty()) return false;
  // The limit of 2^29 - 1 is the largest number that leaves room for the three wire bits in a
  // 32-bit key.
  for (const auto& f : m.field())
    if (f.name().empty() || f.number() <= 0 || f.number() > (1 << 29) - 1) return false;
  for (const auto& f : m.extension())
    if (f.name().empty() || f.number() <= 0 || f.extendee().empty()) return false;
  for (const auto& e : m.enum_type())
    if (e.name().empty()) return false;
  for (const auto& n : m.nested_type())
    if (!validMessage(n)) return false;
  return true;
}

bool validFile(const pb::FileDescriptorProto& file) {
  if (file.name().empty()) return false;
  for (const auto& m : file.message_type())
    if (!validMessage(m)) return false;
  for (const auto& e : file.enum_type())
    if (e.name().empty()) return false;
  for (const auto& f : file.extension())
    if (f.name().empty() || f.number() <= 0 || f.extendee().empty()) return false;
  return true;
}

}  // namespace

// Carries one file into the schema. Extensions are collected rather than added at once, because
// the message they extend may come later in the same file. The pointers lead into the file's
// proto, so a sink must not outlive it.
struct Schema::FileSink {
  Schema& schema;
  std::vector<std::pair<std::string, const pb::FieldDescriptorProto*>> extensions;  // scope, field

  // The name is passed apart from the proto because an extension goes in under its qualified name,
  // not its short one.
  void addField(Message& m, const std::string& name, const pb::FieldDescriptorProto& p) {
    if (m.byName.count(name)) return;  // the first definition of a name stands
    auto f = std::make_unique<Field>();
    f->name = name;
    f->number = p.number();
    f->repeated = p.label() == pb::FieldDescriptorProto::LABEL_REPEATED;
    f->required = p.label() == pb::FieldDescriptorProto::LABEL_REQUIRED;
    f->packed = f->repeated && p.has_options() && p.options().packed();
    // The type may be absent when only a type name was given; 0 marks it for typeOf to resolve.
    f->type = p.has_type() ? static_cast<int>(p.type()) : 0;
    f->typeName = stripDot(p.type_name());
    f->hasDefault = p.has_default_value();
    f->defaultText = p.default_value();
    if (f->hasDefault) parseDefault(*f);
    m.byName.emplace(name, f.get());
    m.byNumber.emplace(f->number, f.get());
    // Comes last, since the move empties f and the maps need its pointer. The Field itself stays
    // in place when the vector grows, so those pointers hold.
    m.fields.push_back(std::move(f));
  }

  void addEnum(const std::string& scope, const pb::EnumDescriptorProto& p) {
    Enum* e = schema.enumSlot(join(scope, p.name()));
    for (const auto& v : p.value()) {
      // A value name already present is skipped, so meeting the same enum again doesn't double its
      // entries.
      if (!e->byName.emplace(v.name(), v.number()).second) continue;
      // Taken before the value is appended, so size() is the index it is about to get.
      e->byId.emplace(v.number(), e->values.size());
      e->values.emplace_back(v.name(), v.number());
    }
  }

  // The full name becomes the scope of everything declared inside, so a nested type is keyed as
  // package.Outer.Inner.
  void addMessage(const std::string& scope, const pb::DescriptorProto& p) {
    const std::string full = join(scope, p.name());
    Message* m = schema.messageSlot(full);
    for (const auto& f : p.field()) addField(*m, f.name(), f);
    for (const auto& e : p.enum_type()) addEnum(full, e);
    for (const auto& n : p.nested_type()) addMessage(full, n);
    for (const auto& x : p.extension()) extensions.emplace_back(full, &x);
  }
};

// Registers protobuf's own descriptor.proto, so a set may import that file without carrying it.
Schema::Schema() {
  pb::FileDescriptorProto own;
  pb::FileDescriptorProto::descriptor()->file()->CopyTo(&own);
  addFile(&own);
}

// Finds or creates. The map owns the message through a pointer, so the returned address stays good
// as more are added.
Message* Schema::messageSlot(const std::string& name) {
  auto& slot = m_mapMessages[name];
  if (!slot) {
    slot = std::make_unique<Message>();
    slot->name = name;
  }
  return slot.get();
}

Enum* Schema::enumSlot(const std::string& name) {
  auto& slot = m_mapEnums[name];
  if (!slot) {
    slot = std::make_unique<Enum>();
    slot->name = name;
  }
  return slot.get();
}

// proto must point to a FileDescriptorProto, as the cast can't check it. Nothing is validated here
// either; registerSet does that beforehand.
void Schema::addFile(const void* proto) {
  const auto& file = *static_cast<const pb::FileDescriptorProto*>(proto);
  m_mapFiles[file.name()] = true;
  FileSink sink{*this, {}};
  const std::string& pkg = file.package();
  for (const auto& e : file.enum_type()) sink.addEnum(pkg, e);
  for (const auto& m : file.message_type()) sink.addMessage(pkg, m);
  for (const auto& x : file.extension()) sink.extensions.emplace_back(pkg, &x);
  // Extensions join the message they extend, under their scope-qualified name.
  for (const auto& [scope, x] : sink.extensions) {
    // An extension whose target isn't registered is passed over without an error.
    auto it = m_mapMessages.find(stripDot(x->extendee()));
    if (it != m_mapMessages.end()) sink.addField(*it->second, join(scope, x->name()), *x);
  }
}

// Adds a serialized FileDescriptorSet. All checks and the ordering come before the first addFile,
// so any result other than kOk leaves the schema as it was.
Schema::Result Schema::registerSet(const char* data, size_t len) {
  pb::FileDescriptorSet set;
  // ParseFromArray takes an int, so a longer buffer is refused before the cast.
  if (len > INT_MAX || !set.ParseFromArray(data, static_cast<int>(len))) return kBadSet;
  if (set.file_size() == 0) return kEmpty;
  std::unordered_map<std::string, int> inSet;
  for (int i = 0; i < set.file_size(); ++i) {
    if (!validFile(set.file(i))) return kBadFile;
    inSet.emplace(set.file(i).name(), i);
  }
  // Every import must be known already or come in this set, and the set must not import
  // in a circle; then files go in once their imports are in.
  std::vector<int> order;
  std::vector<char> state(set.file_size(), 0);  // 0 new, 1 placed
  for (int i = 0; i < set.file_size(); ++i) {
    const auto& file = set.file(i);
    if (m_mapFiles.count(file.name())) {
      state[i] = 1;  // known already: skipped, imports and all
      continue;
    }
    for (const auto& dep : file.dependency())
      if (!m_mapFiles.count(dep) && !inSet.count(dep)) return kDependency;
  }
  // Repeats passes until one places nothing. If A imports B and B imports C, listed in that order,
  // the first pass places C, the second B, the third A. Files in a circle never become ready and
  // stay unplaced.
  for (bool progress = true; progress;) {
    progress = false;
    for (int i = 0; i < set.file_size(); ++i) {
      if (state[i]) continue;
      const auto& file = set.file(i);
      bool ready = true;
      for (const auto& dep : file.dependency()) {
        if (m_mapFiles.count(dep)) continue;
        auto it = inSet.find(dep);
        if (it == inSet.end() || !state[it->second]) ready = false;
      }
      if (!ready) continue;
      state[i] = 1;
      order.push_back(i);
      progress = true;
    }
  }
  for (char placed : state)
    if (!placed) return kDependency;  // imports in a circle
  // Checked again because a set may hold two files of one name; the first goes in and the second
  // is skipped.
  for (int i : order)
    if (!m_mapFiles.count(set.file(i).name())) addFile(&set.file(i));
  return kOk;
}

// Returns null for an unknown name; the schema keeps ownership of what it returns.
const Message* Schema::message(const std::string& name) const {
  auto it = m_mapMessages.find(name);
  return it == m_mapMessages.end() ? nullptr : it->second.get();
}

const Enum* Schema::enumType(const std::string& name) const {
  auto it = m_mapEnums.find(name);
  return it == m_mapEnums.end() ? nullptr : it->second.get();
}

// Resolved on each call rather than stored, so a field whose type is registered later starts to
// resolve then. Until that time the result is 0.
int Schema::typeOf(const Field& f) const {
  if (f.type) return f.type;
  if (message(f.typeName)) return kMessage;
  if (enumType(f.typeName)) return kEnum;
  return 0;
}

// Folds the protobuf types into fewer codes. It goes through typeOf, so a field known only by type
// name gets its code too; groups and unresolved types end as kCodeUnknown.
int Schema::code(const Field& f) const {
  switch (typeOf(f)) {
    case kInt32:
    case kSInt32: return kCodeInt;
    case kDouble:
    case kFloat: return kCodeReal;
    case kBool: return kCodeBool;
    case kEnum: return kCodeEnum;
    case kString: return kCodeString;
    case kMessage: return kCodeMessage;
    case kFixed64:
    case kSFixed64: return kCodeFixed64;
    case kFixed32:
    case kSFixed32: return kCodeFixed32;
    case kBytes: return kCodeBytes;
    case kInt64:
    case kSInt64: return kCodeInt64;
    case kUInt32:
    case kUInt64: return kCodeUInt;
    default: return kCodeUnknown;
  }
}

// A declared default that names a known value wins, then the first value declared, which need not
// be 0. An unknown or empty enum gives 0.
int32_t Schema::enumDefault(const Field& f) const {
  const Enum* e = enumType(f.typeName);
  if (!e || e->values.empty()) return 0;
  if (f.hasDefault) {
    auto it = e->byName.find(f.defaultText);
    if (it != e->byName.end()) return it->second;
  }
  return e->values.front().second;
}

}  // namespace pbc
