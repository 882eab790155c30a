/*
 * Translates particle effects between a JSON tree and a big-endian binary record, in both
 * directions. EncodeDescription walks the JSON through Fields, which checks types and fills in
 * defaults, and hands the values to Writer; DumpData walks the bytes through Reader and builds the
 * JSON. The record carries no field names, only values, flags and counts, so each Encode function
 * and its Dump counterpart must visit the same fields in the same order and width. Malformed input
 * is raised as an exception inside and reaches the caller as false with a message.
 */
#include "tools/fx/EffectCodec.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "particle/util/CONSTANT_Utf8.h"
#include "particle/util/InputStream.h"

namespace fx {

namespace {

// Raised for a fault in the JSON. The message starts with the path to the value, such as
// effect.generators[0].spaces[1].kind, built up by the where strings handed down from call to
// call.
struct DescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The two animated-list tables, in record order.
const char* const kGeneratorLists[22] = {
    "alpha",     "color",       "weight",      "spin",    "rotation", "size",
    "unused6",   "unused7",     "unused8",     "unused9", "unused10", "scale_x",
    "scale_y",   "speed",       "tex_scale_u", "tex_scale_v", "life", "rate",
    "elevation", "heading",     "elevation_sweep", "heading_sweep"};
// A name's index is the place of its list in the record, so inserting or moving a name changes the
// format. The particle table ends with "tex_scale_v" at index 15; "life" in the lists of a
// particle_behaviour is refused as unknown.
constexpr int kGeneratorListCount = 22;
constexpr int kParticleListCount = 16;  // the first 16 names
// The one list whose keys carry three values after the time; the others carry one.
constexpr int kColorList = 1;

// The index of a name is the kind byte in the record.
const char* const kSpaceKinds[5] = {"point", "line", "rect", "circle", "path"};

// ---- description side ----

class Fields {
 public:
  // Keeps a reference to j, not a copy, so j must outlive this object.
  Fields(const Json& j, std::string where) : m_j(j), m_where(std::move(where)) {
    if (j.type != Json::OBJECT) throw DescriptionError(m_where + ": expected an object");
  }
  // Every field must have been asked for: an unknown one is most likely a typo.
  void Done() const {
    for (const auto& kv : m_j.o) {
      bool used = false;
      for (const std::string& k : m_used) used = used || k == kv.first;
      if (!used) throw DescriptionError(m_where + ": unknown field \"" + kv.first + "\"");
    }
  }
  // Notes the key even when it is absent. Done() depends on that, so every field has to be read
  // through here, directly or by the typed getters, before Done() is called.
  const Json* Get(const char* key) {
    m_used.emplace_back(key);
    return m_j.Find(key);
  }
  std::string Where(const char* key) const { return m_where + "." + key; }

  float Float(const char* key, float def) {
    const Json* v = Get(key);
    return v ? ToFloat(*v, Where(key)) : def;
  }
  // The value is a JSON number that must be whole: 3.0 passes, 3.5 does not, and NaN fails too
  // because it differs from itself. The bounds are tested before the cast, so the cast cannot
  // overflow.
  int64_t Int(const char* key, int64_t def, int64_t lo, int64_t hi) {
    const Json* v = Get(key);
    if (!v) return def;
    if (v->type != Json::NUMBER || v->n != std::trunc(v->n) || v->n < lo || v->n > hi)
      throw DescriptionError(Where(key) + ": expected an integer in [" + std::to_string(lo) + ", " +
                             std::to_string(hi) + "]");
    return static_cast<int64_t>(v->n);
  }
  bool Bool(const char* key, bool def) {
    const Json* v = Get(key);
    if (!v) return def;
    if (v->type != Json::BOOL) throw DescriptionError(Where(key) + ": expected true or false");
    return v->b;
  }
  std::string String(const char* key, const char* def) {
    const Json* v = Get(key);
    if (!v) return def;
    if (v->type != Json::STRING) throw DescriptionError(Where(key) + ": expected a string");
    return v->s;
  }
  // Null means the field is absent, which callers treat as an empty list or a default; a field of
  // another type throws.
  const Json* Array(const char* key) {
    const Json* v = Get(key);
    if (v && v->type != Json::ARRAY) throw DescriptionError(Where(key) + ": expected an array");
    return v;
  }

  // JSON has no literals for these three values, so they travel as strings, the same ones
  // Reader::Float produces. Static, because elements of an array have no key to be looked up by.
  static float ToFloat(const Json& v, const std::string& where) {
    if (v.type == Json::NUMBER) return static_cast<float>(v.n);
    if (v.type == Json::STRING) {
      if (v.s == "nan") return std::numeric_limits<float>::quiet_NaN();
      if (v.s == "inf") return std::numeric_limits<float>::infinity();
      if (v.s == "-inf") return -std::numeric_limits<float>::infinity();
    }
    throw DescriptionError(where + ": expected a number (or \"nan\", \"inf\", \"-inf\")");
  }

 private:
  const Json& m_j;
  std::string m_where;
  std::vector<std::string> m_used;
};

// Puts values on the stream in the widths of the record. The integer methods simply cut to their
// width, so the range has to be checked before they are called.
class Writer {
 public:
  explicit Writer(particle::ByteArrayOutputStream& out) : m_out(out) {}
  // Copies the bit pattern rather than converting the value: 1.0f goes out as 3F 80 00 00.
  void Float(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    m_out.WriteInt(bits);  // big-endian stream: the float's bytes most significant first
  }
  void Int(int64_t v) { m_out.WriteInt(static_cast<uint32_t>(v)); }
  void Short(int64_t v) { m_out.WriteShort(static_cast<int16_t>(v)); }
  void Byte(int64_t v) { m_out.WriteByte(static_cast<unsigned char>(v)); }
  void Bool(bool v) { m_out.WriteBoolean(v); }
  // A 32-bit byte count and then the bytes, without a terminator.
  void String(const std::string& s) {
    if (s.size() > 0x7FFFFFFF) throw DescriptionError("string too long");
    m_out.WriteInt(static_cast<uint32_t>(s.size()));
    m_out.Write(s.data(), s.size());
  }

 private:
  particle::ByteArrayOutputStream& m_out;
};

// Writes three floats in either case and no count, since the reader expects exactly three.
void Vec3(Writer& w, Fields& f, const char* key, float x, float y, float z) {
  const Json* v = f.Array(key);
  if (v) {
    if (v->a.size() != 3) throw DescriptionError(f.Where(key) + ": expected [x, y, z]");
    for (const Json& c : v->a) w.Float(Fields::ToFloat(c, f.Where(key)));
  } else {
    w.Float(x);
    w.Float(y);
    w.Float(z);
  }
}

// Writes a 16-bit count, then for each key its time and stride values. [[0, 1], [2, 0.5]] with
// stride 1 becomes the count 2 and four floats, 18 bytes in all. The count has to fit a signed
// 16-bit number, hence the limit of 32767.
void KeyTrack(Writer& w, const Json& keys, int stride, const std::string& where) {
  if (keys.a.size() > 32767) throw DescriptionError(where + ": too many keys");
  w.Short(static_cast<int64_t>(keys.a.size()));
  for (const Json& k : keys.a) {
    if (k.type != Json::ARRAY || k.a.size() != static_cast<size_t>(stride + 1))
      throw DescriptionError(where + (stride == 1 ? ": a key is [time, value]"
                                                  : ": a key is [time, a, b, c]"));
    for (const Json& c : k.a) w.Float(Fields::ToFloat(c, where));
  }
}

// Every place in the table gets a flag byte, and an active list has its body right behind the
// flag. A description without "lists" therefore still writes count zero bytes.
void EncodeLists(Writer& w, Fields& f, int count) {
  const Json* lists = f.Get("lists");
  std::unique_ptr<Fields> lf(lists ? new Fields(*lists, f.Where("lists")) : nullptr);
  for (int i = 0; i < count; ++i) {
    // Only the first count names are asked for, so lf->Done() refuses a name beyond them.
    const Json* l = lf ? lf->Get(kGeneratorLists[i]) : nullptr;
    if (!l) {
      w.Bool(false);  // inactive: the default value
      continue;
    }
    std::string where = f.Where("lists") + "." + kGeneratorLists[i];
    Fields lfi(*l, where);
    const int stride = i == kColorList ? 3 : 1;
    w.Bool(true);
    const Json* keys = lfi.Array("keys");
    // Stands in for absent keys or ranges, which are then written as a track of zero keys.
    Json none = Json::Array();
    KeyTrack(w, keys ? *keys : none, stride, where + ".keys");
    w.Float(lfi.Float("start", 0.0f));
    w.Bool(lfi.Bool("loop", false));
    const Json* ranges = lfi.Array("ranges");
    // Giving ranges is enough to turn mixed on. Saying mixed without ranges writes an empty track,
    // but ranges with mixed set to false have no place in the record and would be lost, so they
    // are an error.
    bool mixed = lfi.Bool("mixed", ranges != nullptr);
    w.Bool(mixed);
    if (mixed) KeyTrack(w, ranges ? *ranges : none, stride, where + ".ranges");
    else if (ranges) throw DescriptionError(where + ": ranges given but mixed is false");
    lfi.Done();
  }
  if (lf) lf->Done();
}

// Writes the kind byte, the fields shared by the known kinds, and then those of the one shape. The
// kind may be a name or a byte: "circle" and 3 give the same record.
void EncodeSpace(Writer& w, const Json& j, const std::string& where) {
  Fields f(j, where);
  const Json* kindJ = f.Get("kind");
  int kind = 0;
  if (kindJ && kindJ->type == Json::STRING) {
    // Stays -1 when no name matches, which tells an unknown name from "point", whose index is 0.
    kind = -1;
    for (int k = 0; k < 5; ++k)
      if (kindJ->s == kSpaceKinds[k]) kind = k;
    if (kind < 0) throw DescriptionError(where + ".kind: point, line, rect, circle or path");
  } else if (kindJ) {
    if (kindJ->type != Json::NUMBER || kindJ->n != std::trunc(kindJ->n) || kindJ->n < 0 || kindJ->n > 255)
      throw DescriptionError(where + ".kind: a kind name or a byte");
    kind = static_cast<int>(kindJ->n);
  } else {
    throw DescriptionError(where + ": a space needs a kind");
  }
  w.Byte(kind);
  if (kind > 4) {  // an unknown kind has no record
    // Nothing but "kind" has been asked for at this point, so a "weight" next to kind 7 is refused
    // rather than silently dropped.
    f.Done();
    return;
  }
  w.Float(f.Float("weight", 1.0f));
  // A line runs by default from x -50 to x 50, this origin and the "end" default below; the other
  // kinds start at zero.
  Vec3(w, f, "origin", kind == 1 ? -50.0f : 0.0f, 0.0f, 0.0f);
  // A point has no extent to move along, so its record leaves these five fields out. DumpSpace
  // makes the same test, and the two must agree.
  if (kind != 0) {
    w.Float(f.Float("period", 1.0f));
    w.Byte(f.Int("traversal", 0, 0, 255));
    w.Float(f.Float("phase", 0.0f));
    w.Bool(f.Bool("reverse", false));
    w.Byte(f.Int("direction_mode", 0, 0, 255));
  }
  switch (kind) {
    case 1: Vec3(w, f, "end", 50.0f, 0.0f, 0.0f); break;
    case 2:
      w.Float(f.Float("width", 100.0f));
      w.Float(f.Float("height", 100.0f));
      break;
    case 3:
      w.Float(f.Float("radius_x", 50.0f));
      w.Float(f.Float("radius_y", 50.0f));
      break;
    case 4: {
      const Json* pts = f.Array("points");
      // A path without points is valid and written with a count of 0.
      size_t n = pts ? pts->a.size() : 0;
      if (n > 32767) throw DescriptionError(where + ".points: too many points");
      w.Short(static_cast<int64_t>(n));
      for (size_t i = 0; i < n; ++i) {
        const Json& p = pts->a[i];
        if (p.type != Json::ARRAY || p.a.size() != 3)
          throw DescriptionError(where + ".points: a point is [x, y, z]");
        for (const Json& c : p.a) w.Float(Fields::ToFloat(c, where + ".points"));
      }
      break;
    }
    default: break;
  }
  f.Done();
}

void EncodeModifier(Writer& w, const Json& j, const std::string& where) {
  Fields f(j, where);
  const Json* t = f.Get("type");
  int type;
  // The two known types must be given by name; the numbers 0 and 1 are refused. A number from 2 to
  // 255 is kept as a bare type byte with no fields after it, just as DumpGenerator reads it.
  if (t && t->type == Json::STRING && t->s == "force") type = 0;
  else if (t && t->type == Json::STRING && t->s == "friction") type = 1;
  else if (t && t->type == Json::NUMBER && t->n == std::trunc(t->n) && t->n >= 2 && t->n <= 255)
    type = static_cast<int>(t->n);
  else throw DescriptionError(where + ".type: \"force\", \"friction\" or another type byte");
  w.Byte(type);
  if (type == 0) {
    Vec3(w, f, "vector", 0.0f, 1.0f, 0.0f);
    w.Float(f.Float("strength", 9.8f));
    w.Float(f.Float("weight_factor", 1.0f));
  } else if (type == 1) {
    w.Float(f.Float("coefficient", 1.2f));
    w.Float(f.Float("size_factor", 1.0f));
  }
  f.Done();
}

// The record has no way to leave a section out, so behaviour, particle_behaviour and render are
// written in full even when the description lacks them, with the defaults given here.
void EncodeGenerator(Writer& w, const Json& j, const std::string& where) {
  Fields f(j, where);
  w.String(f.String("name", ""));
  w.Bool(f.Bool("world_space", false));
  const Json* spaces = f.Array("spaces");
  size_t n = spaces ? spaces->a.size() : 0;
  if (n > 32767) throw DescriptionError(where + ".spaces: too many");
  w.Short(static_cast<int64_t>(n));
  for (size_t i = 0; i < n; ++i) EncodeSpace(w, spaces->a[i], where + ".spaces[" + std::to_string(i) + "]");

  // Used for each absent section. It is declared out here because the Fields objects below hold a
  // reference to it.
  Json empty = Json::Object();
  const Json* b = f.Get("behaviour");
  {
    Fields bf(b ? *b : empty, where + ".behaviour");
    // The bounds are those of the signed 16-bit field; unchecked, 40000 would be written as
    // -25536.
    w.Short(bf.Int("number", 50, -32768, 32767));
    w.Float(bf.Float("duration", 2.0f));
    w.Float(bf.Float("delay", 0.0f));
    w.Bool(bf.Bool("loop", true));
    w.Bool(bf.Bool("continuous", true));
    EncodeLists(w, bf, kGeneratorListCount);
    bf.Done();
  }
  const Json* pb = f.Get("particle_behaviour");
  {
    Fields pf(pb ? *pb : empty, where + ".particle_behaviour");
    w.Bool(pf.Bool("remove_dead", true));
    w.Float(pf.Float("life_span", 1.0f));
    w.Bool(pf.Bool("align_to_direction", false));
    EncodeLists(w, pf, kParticleListCount);
    pf.Done();
  }
  const Json* r = f.Get("render");
  {
    Fields rf(r ? *r : empty, where + ".render");
    w.String(rf.String("texture", ""));
    w.Int(rf.Int("source_blend", 0, INT32_MIN, INT32_MAX));
    w.Int(rf.Int("dest_blend", 0, INT32_MIN, INT32_MAX));
    // Carried through like any other field, so that a dump encoded again keeps the value.
    w.Bool(rf.Bool("reserved", true));
    w.Short(rf.Int("columns", 1, -32768, 32767));
    w.Short(rf.Int("rows", 1, -32768, 32767));
    w.Short(rf.Int("ticks_per_cell", 1, -32768, 32767));
    w.Bool(rf.Bool("repeat_u", false));
    w.Bool(rf.Bool("repeat_v", false));
    w.Float(rf.Float("scroll_u", 0.0f));
    w.Float(rf.Float("scroll_v", 0.0f));
    w.Float(rf.Float("scroll_speed_u", 0.0f));
    w.Float(rf.Float("scroll_speed_v", 0.0f));
    w.Bool(rf.Bool("loop_cells", true));
    w.Float(rf.Float("texture_spin", 0.0f));
    w.Float(rf.Float("texture_angle", 0.0f));
    rf.Done();
  }
  const Json* mods = f.Array("modifiers");
  size_t m = mods ? mods->a.size() : 0;
  if (m > 32767) throw DescriptionError(where + ".modifiers: too many");
  w.Short(static_cast<int64_t>(m));
  for (size_t i = 0; i < m; ++i) EncodeModifier(w, mods->a[i], where + ".modifiers[" + std::to_string(i) + "]");
  f.Done();
}

// The top record: a few values of its own, then a 16-bit count and that many generators. Writes
// the same bytes whether it stands alone or in a bundle, which only puts a count in front.
void EncodeEffect(Writer& w, const Json& j, const std::string& where) {
  Fields f(j, where);
  w.String(f.String("name", ""));
  w.Int(f.Int("reserved", 0, INT32_MIN, INT32_MAX));
  w.Float(f.Float("anchor_x", 0.0f));
  w.Float(f.Float("anchor_y", 0.0f));
  w.Float(f.Float("reserved_float", 0.0f));
  w.Bool(f.Bool("loop", true));
  const Json* gens = f.Array("generators");
  size_t n = gens ? gens->a.size() : 0;
  if (n > 32767) throw DescriptionError(where + ".generators: too many");
  w.Short(static_cast<int64_t>(n));
  for (size_t i = 0; i < n; ++i) EncodeGenerator(w, gens->a[i], where + ".generators[" + std::to_string(i) + "]");
  f.Done();
}

// ---- data side ----

struct DataError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Each read is followed by Check(), so input that ends early throws at the first value it lacks
// and no made-up value gets into the JSON.
class Reader {
 public:
  explicit Reader(particle::InputStream& in) : m_in(in) {}
  // The stream does not throw but remembers that it failed. Its error text may be empty, and the
  // message then gets a wording of its own.
  void Check() {
    if (m_in.Failed())
      throw DataError(std::string("malformed at offset ") + std::to_string(m_in.Offset()) + ": " +
                      (m_in.Error()[0] ? m_in.Error() : "read without data"));
  }
  // Values that JSON cannot hold as numbers become the strings that Fields::ToFloat accepts. All
  // NaN patterns turn into the same "nan", so their exact bits do not survive a dump.
  Json Float() {
    uint32_t bits = m_in.ReadInt();
    Check();
    float v;
    memcpy(&v, &bits, 4);
    if (std::isnan(v)) return Json::String("nan");
    if (std::isinf(v)) return Json::String(v > 0 ? "inf" : "-inf");
    return Json::Number(v);
  }
  // The cast to int32_t restores the sign: FF FF FF FF is -1, not 4294967295.
  int64_t Int() { int64_t v = static_cast<int32_t>(m_in.ReadInt()); Check(); return v; }
  int64_t Short() { int64_t v = m_in.ReadShort(); Check(); return v; }
  int64_t Byte() { int64_t v = m_in.ReadByte(); Check(); return v; }
  bool Bool() {
    // Any nonzero byte reads as true; a dump would lose the byte, so refuse to guess.
    unsigned char b = m_in.ReadByte();
    Check();
    // The byte has been consumed by now, so its own offset is one less than the current one.
    if (b > 1) throw DataError("boolean byte " + std::to_string(b) + " at offset " + std::to_string(m_in.Offset() - 1));
    return b != 0;
  }
  std::string String() {
    particle::CONSTANT_Utf8 s;
    s.Read4HeadUTF(m_in);
    Check();
    // The length is passed along, so a zero byte inside the text does not cut it short.
    return std::string(s.Data(), static_cast<size_t>(s.Length()));
  }
  Json Vec3() {
    Json a = Json::Array();
    for (int i = 0; i < 3; ++i) a.Push(Float());
    return a;
  }

 private:
  particle::InputStream& m_in;
};

// Reads back what KeyTrack writes. The loop includes stride because the time comes first: a colour
// key is 4 floats. A count below zero gives an empty track.
Json KeyTrackOut(Reader& r, int stride) {
  Json keys = Json::Array();
  int64_t n = r.Short();
  for (int64_t i = 0; i < n; ++i) {
    Json k = Json::Array();
    for (int c = 0; c <= stride; ++c) k.Push(r.Float());
    keys.Push(std::move(k));
  }
  return keys;
}

// Inactive lists are left out of the JSON, and EncodeLists writes a false flag for a name it does
// not find, so the flags come back the same.
Json DumpLists(Reader& r, int count) {
  Json lists = Json::Object();
  for (int i = 0; i < count; ++i) {
    if (!r.Bool()) continue;
    const int stride = i == kColorList ? 3 : 1;
    Json l = Json::Object();
    l.Add("keys", KeyTrackOut(r, stride));
    l.Add("start", r.Float());
    l.Add("loop", Json::Bool(r.Bool()));
    // "mixed" is always stated, since an empty ranges track and no track at all are different
    // records.
    bool mixed = r.Bool();
    l.Add("mixed", Json::Bool(mixed));
    if (mixed) l.Add("ranges", KeyTrackOut(r, stride));
    lists.Add(kGeneratorLists[i], std::move(l));
  }
  return lists;
}

Json DumpSpace(Reader& r) {
  Json s = Json::Object();
  int64_t kind = r.Byte();
  s.Add("kind", kind <= 4 ? Json::String(kSpaceKinds[kind]) : Json::Number(static_cast<double>(kind)));
  // As in EncodeSpace, the byte is the whole record of an unknown kind, and reading goes on with
  // whatever follows it.
  if (kind > 4) return s;
  s.Add("weight", r.Float());
  s.Add("origin", r.Vec3());
  if (kind != 0) {
    s.Add("period", r.Float());
    s.Add("traversal", Json::Number(static_cast<double>(r.Byte())));
    s.Add("phase", r.Float());
    s.Add("reverse", Json::Bool(r.Bool()));
    s.Add("direction_mode", Json::Number(static_cast<double>(r.Byte())));
  }
  switch (kind) {
    case 1: s.Add("end", r.Vec3()); break;
    case 2: s.Add("width", r.Float()); s.Add("height", r.Float()); break;
    case 3: s.Add("radius_x", r.Float()); s.Add("radius_y", r.Float()); break;
    case 4: {
      Json pts = Json::Array();
      int64_t n = r.Short();
      for (int64_t i = 0; i < n; ++i) pts.Push(r.Vec3());
      s.Add("points", std::move(pts));
      break;
    }
    default: break;
  }
  return s;
}

// Mirrors EncodeGenerator field by field. Each statement makes its reads in the order of the
// bytes, so statements must not be swapped or two reads put into the arguments of one call, where
// C++ leaves the order open.
Json DumpGenerator(Reader& r) {
  Json g = Json::Object();
  g.Add("name", Json::String(r.String()));
  g.Add("world_space", Json::Bool(r.Bool()));
  Json spaces = Json::Array();
  int64_t n = r.Short();
  for (int64_t i = 0; i < n; ++i) spaces.Push(DumpSpace(r));
  g.Add("spaces", std::move(spaces));

  Json b = Json::Object();
  b.Add("number", Json::Number(static_cast<double>(r.Short())));
  b.Add("duration", r.Float());
  b.Add("delay", r.Float());
  b.Add("loop", Json::Bool(r.Bool()));
  b.Add("continuous", Json::Bool(r.Bool()));
  b.Add("lists", DumpLists(r, kGeneratorListCount));
  g.Add("behaviour", std::move(b));

  Json pb = Json::Object();
  pb.Add("remove_dead", Json::Bool(r.Bool()));
  pb.Add("life_span", r.Float());
  pb.Add("align_to_direction", Json::Bool(r.Bool()));
  pb.Add("lists", DumpLists(r, kParticleListCount));
  g.Add("particle_behaviour", std::move(pb));

  Json rd = Json::Object();
  rd.Add("texture", Json::String(r.String()));
  rd.Add("source_blend", Json::Number(static_cast<double>(r.Int())));
  rd.Add("dest_blend", Json::Number(static_cast<double>(r.Int())));
  rd.Add("reserved", Json::Bool(r.Bool()));
  rd.Add("columns", Json::Number(static_cast<double>(r.Short())));
  rd.Add("rows", Json::Number(static_cast<double>(r.Short())));
  rd.Add("ticks_per_cell", Json::Number(static_cast<double>(r.Short())));
  rd.Add("repeat_u", Json::Bool(r.Bool()));
  rd.Add("repeat_v", Json::Bool(r.Bool()));
  rd.Add("scroll_u", r.Float());
  rd.Add("scroll_v", r.Float());
  rd.Add("scroll_speed_u", r.Float());
  rd.Add("scroll_speed_v", r.Float());
  rd.Add("loop_cells", Json::Bool(r.Bool()));
  rd.Add("texture_spin", r.Float());
  rd.Add("texture_angle", r.Float());
  g.Add("render", std::move(rd));

  Json mods = Json::Array();
  int64_t m = r.Short();
  for (int64_t i = 0; i < m; ++i) {
    Json mod = Json::Object();
    int64_t type = r.Byte();
    if (type == 0) {
      mod.Add("type", Json::String("force"));
      mod.Add("vector", r.Vec3());
      mod.Add("strength", r.Float());
      mod.Add("weight_factor", r.Float());
    } else if (type == 1) {
      mod.Add("type", Json::String("friction"));
      mod.Add("coefficient", r.Float());
      mod.Add("size_factor", r.Float());
    } else {
      // Kept as a number, which EncodeModifier takes back for types from 2 up.
      mod.Add("type", Json::Number(static_cast<double>(type)));
    }
    mods.Push(std::move(mod));
  }
  g.Add("modifiers", std::move(mods));
  return g;
}

// The counterpart of EncodeEffect. Fields are emitted even when they equal the encoder's defaults,
// so the dump does not depend on them.
Json DumpEffect(Reader& r) {
  Json e = Json::Object();
  e.Add("name", Json::String(r.String()));
  e.Add("reserved", Json::Number(static_cast<double>(r.Int())));
  e.Add("anchor_x", r.Float());
  e.Add("anchor_y", r.Float());
  e.Add("reserved_float", r.Float());
  e.Add("loop", Json::Bool(r.Bool()));
  Json gens = Json::Array();
  int64_t n = r.Short();
  for (int64_t i = 0; i < n; ++i) gens.Push(DumpGenerator(r));
  e.Add("generators", std::move(gens));
  return e;
}

// Reads one effect, or a 16-bit count and that many effects. On failure out may already hold part
// of the result, so it is only meaningful when this returns true.
bool DumpOne(const unsigned char* data, int length, bool bundle, Json& out, std::string& error) {
  particle::InputStream in(data, length, particle::ENDIAN_BIG);
  Reader r(in);
  try {
    if (bundle) {
      out = Json::Object();
      Json list = Json::Array();
      int64_t n = r.Short();
      for (int64_t i = 0; i < n; ++i) list.Push(DumpEffect(r));
      out.Add("effects", std::move(list));
    } else {
      out = DumpEffect(r);
    }
    // Bytes left over are an error: they would be lost in the JSON, and DumpData relies on this to
    // tell an effect from a bundle.
    if (in.Available() != 0)
      throw DataError(std::to_string(in.Available()) + " bytes after the " +
                      (bundle ? "bundle" : "effect record"));
  } catch (const DataError& e) {
    error = e.what();
    return false;
  }
  return true;
}

}  // namespace

// An object with an "effects" field is taken as a bundle, anything else as a single effect. Bytes
// are written while the tree is walked, so after a failure out holds the beginning of a record and
// must be discarded.
bool EncodeDescription(const Json& description, particle::ByteArrayOutputStream& out,
                       std::string& error) {
  Writer w(out);
  try {
    if (description.type == Json::OBJECT && description.Find("effects")) {
      Fields f(description, "bundle");
      const Json* effects = f.Array("effects");
      // The pointer cannot be null here: the field was found above, and Array() throws if it is
      // not an array.
      if (effects->a.size() > 32767) throw DescriptionError("bundle: too many effects");
      w.Short(static_cast<int64_t>(effects->a.size()));
      for (size_t i = 0; i < effects->a.size(); ++i)
        EncodeEffect(w, effects->a[i], "effects[" + std::to_string(i) + "]");
      f.Done();
    } else {
      EncodeEffect(w, description, "effect");
    }
  } catch (const DescriptionError& e) {
    error = e.what();
    return false;
  }
  return true;
}

// When the caller names neither form, the data is tried as an effect first and then as a bundle,
// so bytes that would pass as both count as an effect. If neither fits, the message gives both
// reasons.
bool DumpData(const unsigned char* data, int length, DumpAs as, Json& out, std::string& error) {
  if (as == DumpAs::Effect) return DumpOne(data, length, false, out, error);
  if (as == DumpAs::Bundle) return DumpOne(data, length, true, out, error);
  std::string effectError;
  if (DumpOne(data, length, false, out, effectError)) return true;
  std::string bundleError;
  if (DumpOne(data, length, true, out, bundleError)) return true;
  error = "not an effect (" + effectError + ") nor a bundle (" + bundleError + ")";
  return false;
}

}  // namespace fx
