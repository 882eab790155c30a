// The "protobuf.c" module: tables to messages and back through libprotobuf's descriptor
// pool and dynamic messages. A message under construction lives in a collected userdata
// (Work), so a script error raised on the way frees it; the walks themselves hold only
// pointers, and errors are reported up as text and raised by the entry points last.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
}

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include "app/modules/LuaModules.h"
#include "app/modules/LuaPbc.h"

namespace pb = google::protobuf;

namespace {

// Lets Lua scripts register descriptor sets and then turn tables into protobuf bytes and bytes
// into tables by message type name. The module opener makes one descriptor pool with its message
// factory per interpreter and gives it to the functions as their first upvalue; the second upvalue
// caches metatables that supply field defaults. A type must be registered before encode or decode
// can find it. Encoding fills a dynamic message from the table, checks required fields, then
// serialises; decoding parses, runs the same check, then builds the table. Failures in filling,
// parsing and checking travel as false plus text in a buffer owned by the entry point, which
// raises the Lua error.
const char kCodecKey[] = "kivo.protobuf.codec";
const char kCodecMeta[] = "kivo.protobuf.codec.meta";
const char kWorkMeta[] = "kivo.protobuf.work";
constexpr int kMaxDepth = 100;  // the parser's own limit, so what decodes re-encodes
// The helpers get a bare char* and assume this capacity when they write, so a buffer handed to
// them must have this size. Longer messages are cut to 511 characters and a terminator.
constexpr size_t kErrorSize = 512;

// The userdata holds raw pointers that it owns; codecGc deletes them. The factory is built on the
// pool, and messages made by the factory depend on both, so neither may go while a message is
// alive.
struct Codec {
  pb::DescriptorPool* pool;
  pb::DynamicMessageFactory* factory;
};

// Owns both pointers, each of which may be null. For encoding, bytes holds the serialised output;
// for decoding, it is the scratch string for reading string fields.
struct Work {
  pb::Message* msg;
  std::string* bytes;
};

// Works just inside the module's own closures, since it reads the first upvalue of the C function
// now running.
Codec* codecOf(lua_State* L) { return static_cast<Codec*>(lua_touserdata(L, lua_upvalueindex(1))); }

int codecGc(lua_State* L) {
  auto* c = static_cast<Codec*>(lua_touserdata(L, 1));
  delete c->factory;  // prototypes refer to the pool's descriptors
  delete c->pool;
  // Cleared pointers make a second call harmless, because deleting null does nothing.
  c->factory = nullptr;
  c->pool = nullptr;
  return 0;
}

// The entry points call this as soon as they are finished, and workGc calls it again when the
// userdata is collected. Nulling the pointers keeps that second call from deleting twice.
void releaseWork(Work* w) {
  delete w->msg;
  delete w->bytes;
  w->msg = nullptr;
  w->bytes = nullptr;
}

int workGc(lua_State* L) {
  releaseWork(static_cast<Work*>(lua_touserdata(L, 1)));
  return 0;
}

// Leaves the userdata on the stack, which keeps it from being collected while the caller works
// through the returned pointer. The fields are nulled before the metatable is attached, so the
// finaliser cannot meet uninitialised pointers.
Work* newWork(lua_State* L) {
  auto* w = static_cast<Work*>(lua_newuserdata(L, sizeof(Work)));
  w->msg = nullptr;
  w->bytes = nullptr;
  luaL_getmetatable(L, kWorkMeta);
  lua_setmetatable(L, -2);
  return w;
}

const pb::Descriptor* findType(Codec* c, const char* name) { return c->pool->FindMessageTypeByName(name); }

// --- register ---------------------------------------------------------------------------

class FirstError : public pb::DescriptorPool::ErrorCollector {
 public:
  explicit FirstError(char* out) : m_pOut(out) {}
  void AddError(const std::string& filename, const std::string& element, const pb::Message*, ErrorLocation,
                const std::string& message) override {
    // One bad file can produce several errors. The first is kept, and a non-empty buffer marks
    // that it has been written.
    if (!m_pOut[0])
      std::snprintf(m_pOut, kErrorSize, "protobuf.register: %s: %s: %s", filename.c_str(), element.c_str(),
                    message.c_str());
  }

 private:
  char* m_pOut;
};

// Returns false with the reason in err instead of raising, so that the descriptor set and vector
// here are destroyed before lRegister leaves through luaL_error. Files built before a failure stay
// in the pool, and a later attempt skips them by name.
bool registerSet(Codec* c, const char* data, size_t len, char* err) {
  pb::FileDescriptorSet set;
  // ParseFromArray takes an int length, so larger input is refused before the cast could change
  // its value.
  if (len > INT_MAX || !set.ParseFromArray(data, static_cast<int>(len))) {
    std::snprintf(err, kErrorSize, "protobuf.register: not a serialised descriptor set");
    return false;
  }
  // Files may come in any order: build those whose imports are known until none is left.
  std::vector<bool> done(set.file_size(), false);
  int left = set.file_size();
  // Each pass builds what it can. If a imports b, b imports c, and they are listed as a, b, c, the
  // first pass builds c, the second b and the third a.
  while (left > 0) {
    bool progress = false;
    for (int i = 0; i < set.file_size(); ++i) {
      if (done[i]) continue;
      const pb::FileDescriptorProto& file = set.file(i);
      bool ready = true;
      for (const std::string& dep : file.dependency())
        if (!c->pool->FindFileByName(dep)) ready = false;
      if (!ready) continue;
      // A file name already in the pool counts as done, so registering the same set twice
      // succeeds. The contents are not compared: the definition registered first stays in force.
      if (!c->pool->FindFileByName(file.name())) {
        FirstError collector(err);
        if (!c->pool->BuildFileCollectingErrors(file, &collector)) {
          if (!err[0]) std::snprintf(err, kErrorSize, "protobuf.register: cannot build %s", file.name().c_str());
          return false;
        }
      }
      done[i] = true;
      --left;
      progress = true;
    }
    // A pass that builds nothing would repeat for ever. The remaining files wait for an import
    // that is absent or for each other, and the first such import found is reported.
    if (!progress) {
      for (int i = 0; i < set.file_size(); ++i) {
        if (done[i]) continue;
        for (const std::string& dep : set.file(i).dependency())
          if (!c->pool->FindFileByName(dep)) {
            std::snprintf(err, kErrorSize, "protobuf.register: %s imports %s, which is not registered",
                          set.file(i).name().c_str(), dep.c_str());
            return false;
          }
      }
      return false;
    }
  }
  return true;
}

int lRegister(lua_State* L) {
  size_t len = 0;
  const char* data = luaL_checklstring(L, 1, &len);
  char err[kErrorSize] = "";
  // The text goes in as an argument, not as the format, because it can contain percent signs from
  // file or element names.
  if (!registerSet(codecOf(L), data, len, err)) return luaL_error(L, "%s", err);
  lua_pushboolean(L, 1);
  return 1;
}

int lHas(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_pushboolean(L, findType(codecOf(L), name) != nullptr);
  return 1;
}

// --- encode -----------------------------------------------------------------------------

bool fillMessage(lua_State* L, int idx, pb::Message* m, char* err, int depth);

// Returns false in every case, so a caller can report the mismatch and fail in one return
// statement.
bool typeError(lua_State* L, int idx, const pb::FieldDescriptor* f, const char* expected, char* err) {
  std::snprintf(err, kErrorSize, "protobuf.encode: field '%s' expects %s, got %s", f->full_name().c_str(), expected,
                luaL_typename(L, idx));
  return false;
}

// An integral number within [lo, hi).
bool integerAt(lua_State* L, int idx, const pb::FieldDescriptor* f, double lo, double hi, double* out, char* err) {
  // lua_type is compared directly because lua_isnumber would also accept numeric strings such as
  // "12".
  if (lua_type(L, idx) != LUA_TNUMBER) return typeError(L, idx, f, "an integer", err);
  double n = lua_tonumber(L, idx);
  // The upper bound is exclusive because 2^63 and 2^64 are exact doubles while the largest 64-bit
  // integers are not. For an int32, 2147483647 passes, while 2147483648 and 2.5 are refused. NaN
  // fails the floor comparison and infinity fails the range, so the casts in storeValue get values
  // that fit.
  if (std::floor(n) != n || !(n >= lo && n < hi)) {
    std::snprintf(err, kErrorSize, "protobuf.encode: field '%s' cannot hold %.17g", f->full_name().c_str(), n);
    return false;
  }
  *out = n;
  return true;
}

// Stores the value at idx into a singular field, or appends it to a repeated one.
bool storeValue(lua_State* L, int idx, pb::Message* m, const pb::FieldDescriptor* f, char* err, int depth) {
  const pb::Reflection* r = m->GetReflection();
  // Reflection has separate calls for the two kinds of field, and using the wrong one is a fatal
  // usage error in libprotobuf. Each case below therefore picks Add or Set by this flag.
  const bool add = f->is_repeated();
  double n = 0;
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32:
      if (!integerAt(L, idx, f, -2147483648.0, 2147483648.0, &n, err)) return false;
      add ? r->AddInt32(m, f, static_cast<int32_t>(n)) : r->SetInt32(m, f, static_cast<int32_t>(n));
      return true;
    case pb::FieldDescriptor::CPPTYPE_UINT32:
      if (!integerAt(L, idx, f, 0.0, 4294967296.0, &n, err)) return false;
      add ? r->AddUInt32(m, f, static_cast<uint32_t>(n)) : r->SetUInt32(m, f, static_cast<uint32_t>(n));
      return true;
    case pb::FieldDescriptor::CPPTYPE_INT64:
      if (!integerAt(L, idx, f, -9223372036854775808.0, 9223372036854775808.0, &n, err)) return false;
      add ? r->AddInt64(m, f, static_cast<int64_t>(n)) : r->SetInt64(m, f, static_cast<int64_t>(n));
      return true;
    case pb::FieldDescriptor::CPPTYPE_UINT64:
      if (!integerAt(L, idx, f, 0.0, 18446744073709551616.0, &n, err)) return false;
      add ? r->AddUInt64(m, f, static_cast<uint64_t>(n)) : r->SetUInt64(m, f, static_cast<uint64_t>(n));
      return true;
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
      if (lua_type(L, idx) != LUA_TNUMBER) return typeError(L, idx, f, "a number", err);
      add ? r->AddDouble(m, f, lua_tonumber(L, idx)) : r->SetDouble(m, f, lua_tonumber(L, idx));
      return true;
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
      if (lua_type(L, idx) != LUA_TNUMBER) return typeError(L, idx, f, "a number", err);
      add ? r->AddFloat(m, f, static_cast<float>(lua_tonumber(L, idx)))
          : r->SetFloat(m, f, static_cast<float>(lua_tonumber(L, idx)));
      return true;
    case pb::FieldDescriptor::CPPTYPE_BOOL:
      if (lua_type(L, idx) != LUA_TBOOLEAN) return typeError(L, idx, f, "a boolean", err);
      add ? r->AddBool(m, f, lua_toboolean(L, idx) != 0) : r->SetBool(m, f, lua_toboolean(L, idx) != 0);
      return true;
    case pb::FieldDescriptor::CPPTYPE_STRING: {
      if (lua_type(L, idx) != LUA_TSTRING) return typeError(L, idx, f, "a string", err);
      size_t len = 0;
      const char* s = lua_tolstring(L, idx, &len);
      // The explicit length keeps embedded zero bytes, which matters for bytes fields, as they
      // share this case with strings.
      add ? r->AddString(m, f, std::string(s, len)) : r->SetString(m, f, std::string(s, len));
      return true;
    }
    case pb::FieldDescriptor::CPPTYPE_ENUM: {
      const pb::EnumDescriptor* e = f->enum_type();
      const pb::EnumValueDescriptor* v = nullptr;
      if (lua_type(L, idx) == LUA_TSTRING) {
        // The type check above matters: lua_tostring on a number would convert the stack slot
        // itself to a string.
        v = e->FindValueByName(lua_tostring(L, idx));
        if (!v) {
          std::snprintf(err, kErrorSize, "protobuf.encode: field '%s': '%s' is not a value of %s",
                        f->full_name().c_str(), lua_tostring(L, idx), e->full_name().c_str());
          return false;
        }
      } else if (lua_type(L, idx) == LUA_TNUMBER) {
        if (!integerAt(L, idx, f, -2147483648.0, 2147483648.0, &n, err)) return false;
        v = e->FindValueByNumber(static_cast<int>(n));
        // Proto3 enums are open, so a number without a name is stored as it is. If 7 has no name,
        // it is written as 7, and decoding returns the number 7 in place of a name. For other
        // syntaxes the number is refused below.
        if (!v && e->file()->syntax() == pb::FileDescriptor::SYNTAX_PROTO3) {
          add ? r->AddEnumValue(m, f, static_cast<int>(n)) : r->SetEnumValue(m, f, static_cast<int>(n));
          return true;
        }
        if (!v) {
          std::snprintf(err, kErrorSize, "protobuf.encode: field '%s': %d is not a value of %s",
                        f->full_name().c_str(), static_cast<int>(n), e->full_name().c_str());
          return false;
        }
      } else {
        return typeError(L, idx, f, "an enum name or number", err);
      }
      add ? r->AddEnum(m, f, v) : r->SetEnum(m, f, v);
      return true;
    }
    case pb::FieldDescriptor::CPPTYPE_MESSAGE: {
      if (lua_type(L, idx) != LUA_TTABLE) return typeError(L, idx, f, "a table", err);
      // The parent message owns the submessage, so nothing here has to free it, even when filling
      // it fails halfway.
      pb::Message* sub = add ? r->AddMessage(m, f) : r->MutableMessage(m, f);
      return fillMessage(L, idx, sub, err, depth + 1);
    }
  }
  return false;
}

// Reflection presents a map as a repeated field of entry messages. Each Lua pair becomes one entry
// whose key and value are stored as ordinary singular fields, with the usual type checks. The
// index must be absolute, since the loop pushes onto the stack.
bool fillMap(lua_State* L, int idx, pb::Message* m, const pb::FieldDescriptor* f, char* err, int depth) {
  const pb::Descriptor* entryType = f->message_type();
  const pb::FieldDescriptor* keyField = entryType->map_key();
  const pb::FieldDescriptor* valueField = entryType->map_value();
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    int top = lua_gettop(L);
    pb::Message* entry = m->GetReflection()->AddMessage(m, f);
    // Numbers as keys of a string-keyed map would change type on the way back: refuse them.
    if (!storeValue(L, top - 1, entry, keyField, err, depth) || !storeValue(L, top, entry, valueField, err, depth)) {
      // Drops both key and value, so that a failed walk leaves the stack at the height it had on
      // entry. On success just the value goes, because lua_next needs the key to continue.
      lua_pop(L, 2);
      return false;
    }
    lua_pop(L, 1);
  }
  return true;
}

// Walks the table and matches each key to a field by name; unknown names are errors, not ignored.
// It recurses through storeValue for nested messages. Here too idx must be absolute. On failure
// err is set and the stack is back at its entry height, but the message may be partly filled, so
// the caller must discard it.
bool fillMessage(lua_State* L, int idx, pb::Message* m, char* err, int depth) {
  const pb::Descriptor* d = m->GetDescriptor();
  // This also ends the walk for a table that contains itself, which would otherwise recurse
  // without limit. The outermost message has depth 0, so depth 100 is still accepted and 101 is
  // refused.
  if (depth > kMaxDepth) {
    std::snprintf(err, kErrorSize, "protobuf.encode: '%s' nested deeper than %d levels", d->full_name().c_str(),
                  kMaxDepth);
    return false;
  }
  // One level uses at most four slots before the next level makes its own check: a key and value
  // here, plus a key and value in fillMap. lua_checkstack reports failure by its result, which
  // lets the error go back as text.
  if (!lua_checkstack(L, 6)) {
    std::snprintf(err, kErrorSize, "protobuf.encode: out of stack space");
    return false;
  }
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    int value = lua_gettop(L);
    bool ok = true;
    // A number key must be refused before lua_tostring sees it. The conversion would change the
    // key in place and confuse the next lua_next call.
    if (lua_type(L, value - 1) != LUA_TSTRING) {
      std::snprintf(err, kErrorSize, "protobuf.encode: message '%s' has a %s key; field names are strings",
                    d->full_name().c_str(), luaL_typename(L, value - 1));
      ok = false;
    }
    const pb::FieldDescriptor* f = ok ? d->FindFieldByName(lua_tostring(L, value - 1)) : nullptr;
    if (ok && !f) {
      std::snprintf(err, kErrorSize, "protobuf.encode: message '%s' has no field '%s'", d->full_name().c_str(),
                    lua_tostring(L, value - 1));
      ok = false;
    }
    if (ok && f->is_repeated()) {
      if (lua_type(L, value) != LUA_TTABLE) {
        ok = typeError(L, value, f, "a table", err);
      } else if (f->is_map()) {
        ok = fillMap(L, value, m, f, err, depth);
      } else {
        // Elements are read from 1 to the table's length. A nil hole inside that range is not
        // skipped: it reaches storeValue and fails its type check.
        size_t n = lua_objlen(L, value);
        for (size_t i = 1; ok && i <= n; ++i) {
          lua_rawgeti(L, value, static_cast<int>(i));
          ok = storeValue(L, lua_gettop(L), m, f, err, depth);
          lua_pop(L, 1);
        }
      }
    } else if (ok) {
      ok = storeValue(L, value, m, f, err, depth);
    }
    if (!ok) {
      lua_pop(L, 2);
      return false;
    }
    lua_pop(L, 1);
  }
  return true;
}

// Message values of map entries are not always covered by IsInitialized: walk every
// message-typed field by reflection and name the first gap as "field[i].sub".
bool findMissingRequired(const pb::Message& m, std::string& path) {
  // This finds most gaps at once and already gives a path inside this message. The walk below is
  // needed just when the message claims to be complete.
  if (!m.IsInitialized()) {
    path = m.InitializationErrorString();
    return true;
  }
  const pb::Reflection* r = m.GetReflection();
  // ListFields returns just the fields that are present, so an absent optional submessage is not
  // searched for missing fields.
  std::vector<const pb::FieldDescriptor*> fields;
  r->ListFields(m, &fields);
  for (const pb::FieldDescriptor* f : fields) {
    if (f->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_map()) {
      // An entry without its value still stands for a value message, which may lack fields.
      const pb::FieldDescriptor* valueField = f->message_type()->map_value();
      if (valueField->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) continue;
      const int n = r->FieldSize(m, f);
      for (int i = 0; i < n; ++i) {
        const pb::Message& entry = r->GetRepeatedMessage(m, f, i);
        std::string inner;
        // GetMessage returns the default instance when the entry has no value, so that case is
        // checked too. The index in the path is the entry's position, not its key: a value without
        // id in the third entry of items gives "items[2].value.id".
        if (findMissingRequired(entry.GetReflection()->GetMessage(entry, valueField), inner)) {
          path = f->name() + "[" + std::to_string(i) + "].value." + inner;
          return true;
        }
      }
    } else if (f->is_repeated()) {
      const int n = r->FieldSize(m, f);
      for (int i = 0; i < n; ++i) {
        std::string inner;
        if (findMissingRequired(r->GetRepeatedMessage(m, f, i), inner)) {
          path = f->name() + "[" + std::to_string(i) + "]." + inner;
          return true;
        }
      }
    } else {
      std::string inner;
      if (findMissingRequired(r->GetMessage(m, f), inner)) {
        path = f->name() + "." + inner;
        return true;
      }
    }
  }
  return false;
}

// Fills err with the missing required fields; false when there are some.
bool checkInitialized(const pb::Message* m, const char* what, char* err) {
  std::string missing;
  if (!findMissingRequired(*m, missing)) return true;
  std::snprintf(err, kErrorSize, "protobuf.%s: '%s' is missing required fields: %s", what,
                m->GetDescriptor()->full_name().c_str(), missing.c_str());
  return false;
}

int lEncode(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  // Drops extra arguments. The name and the table stay on the stack, which keeps the name pointer
  // valid and leaves the table at the absolute index fillMessage needs.
  lua_settop(L, 2);
  Codec* c = codecOf(L);
  const pb::Descriptor* d = findType(c, name);
  if (!d) return luaL_error(L, "protobuf.encode: unknown message type '%s'", name);
  // The userdata comes before the message: if its allocation raises an error, there is no message
  // yet to leak.
  Work* w = newWork(L);
  w->msg = c->factory->GetPrototype(d)->New();
  char err[kErrorSize] = "";
  if (!fillMessage(L, 2, w->msg, err, 0) || !checkInitialized(w->msg, "encode", err)) {
    releaseWork(w);
    return luaL_error(L, "%s", err);
  }
  w->bytes = new std::string();
  // The partial form skips libprotobuf's own required-field check, since checkInitialized has just
  // made it with a fuller path.
  w->msg->SerializePartialToString(w->bytes);
  // lua_pushlstring can raise on lack of memory. The bytes belong to the Work, not to a local
  // string, so the collector can still free them.
  lua_pushlstring(L, w->bytes->data(), w->bytes->size());
  releaseWork(w);
  return 1;
}

// --- decode -----------------------------------------------------------------------------

void pushMessage(lua_State* L, const pb::Message& m, std::string* scratch, int depth);

// Unnamed numbers come back as numbers. Encoding accepts either form, so a decoded enum value can
// be put back into a message.
void pushEnum(lua_State* L, const pb::EnumDescriptor* e, int number) {
  const pb::EnumValueDescriptor* v = e->FindValueByNumber(number);
  if (v) lua_pushstring(L, v->name().c_str());
  else lua_pushinteger(L, number);
}

// Pushes a singular field's value (index < 0) or one element of a repeated field.
void pushValue(lua_State* L, const pb::Message& m, const pb::FieldDescriptor* f, int i, std::string* scratch,
               int depth) {
  const pb::Reflection* r = m.GetReflection();
  const bool rep = i >= 0;
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32:
      lua_pushnumber(L, rep ? r->GetRepeatedInt32(m, f, i) : r->GetInt32(m, f));
      return;
    case pb::FieldDescriptor::CPPTYPE_UINT32:
      lua_pushnumber(L, rep ? r->GetRepeatedUInt32(m, f, i) : r->GetUInt32(m, f));
      return;
    case pb::FieldDescriptor::CPPTYPE_INT64:
      lua_pushnumber(L, static_cast<lua_Number>(rep ? r->GetRepeatedInt64(m, f, i) : r->GetInt64(m, f)));
      return;
    case pb::FieldDescriptor::CPPTYPE_UINT64:
      lua_pushnumber(L, static_cast<lua_Number>(rep ? r->GetRepeatedUInt64(m, f, i) : r->GetUInt64(m, f)));
      return;
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
      lua_pushnumber(L, rep ? r->GetRepeatedDouble(m, f, i) : r->GetDouble(m, f));
      return;
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
      lua_pushnumber(L, rep ? r->GetRepeatedFloat(m, f, i) : r->GetFloat(m, f));
      return;
    case pb::FieldDescriptor::CPPTYPE_BOOL:
      lua_pushboolean(L, rep ? r->GetRepeatedBool(m, f, i) : r->GetBool(m, f));
      return;
    case pb::FieldDescriptor::CPPTYPE_STRING: {
      // The reference may point into the message or into scratch. Lua copies the bytes at once, so
      // one scratch string serves the whole recursive walk, and it belongs to the Work in case a
      // push raises an error.
      const std::string& s =
          rep ? r->GetRepeatedStringReference(m, f, i, scratch) : r->GetStringReference(m, f, scratch);
      lua_pushlstring(L, s.data(), s.size());
      return;
    }
    case pb::FieldDescriptor::CPPTYPE_ENUM:
      pushEnum(L, f->enum_type(), rep ? r->GetRepeatedEnumValue(m, f, i) : r->GetEnumValue(m, f));
      return;
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
      pushMessage(L, rep ? r->GetRepeatedMessage(m, f, i) : r->GetMessage(m, f), scratch, depth + 1);
      return;
  }
  lua_pushnil(L);
}

// The metatable of decoded messages of a type: absent singular scalars read as defaults.
void pushDefaultsMeta(lua_State* L, const pb::Descriptor* d) {
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_pushlightuserdata(L, const_cast<pb::Descriptor*>(d));
  lua_rawget(L, -2);
  if (!lua_isnil(L, -1)) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  lua_newtable(L);  // metatable
  lua_newtable(L);  // defaults
  for (int k = 0; k < d->field_count(); ++k) {
    const pb::FieldDescriptor* f = d->field(k);
    // pushMessage creates a table for repeated and map fields even when they are empty, so they
    // need no default. An absent submessage reads as nil, which lets a script test for its
    // presence.
    if (f->is_repeated() || f->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    switch (f->cpp_type()) {
      case pb::FieldDescriptor::CPPTYPE_INT32: lua_pushnumber(L, f->default_value_int32()); break;
      case pb::FieldDescriptor::CPPTYPE_UINT32: lua_pushnumber(L, f->default_value_uint32()); break;
      case pb::FieldDescriptor::CPPTYPE_INT64: lua_pushnumber(L, static_cast<lua_Number>(f->default_value_int64())); break;
      case pb::FieldDescriptor::CPPTYPE_UINT64: lua_pushnumber(L, static_cast<lua_Number>(f->default_value_uint64())); break;
      case pb::FieldDescriptor::CPPTYPE_DOUBLE: lua_pushnumber(L, f->default_value_double()); break;
      case pb::FieldDescriptor::CPPTYPE_FLOAT: lua_pushnumber(L, f->default_value_float()); break;
      case pb::FieldDescriptor::CPPTYPE_BOOL: lua_pushboolean(L, f->default_value_bool()); break;
      case pb::FieldDescriptor::CPPTYPE_STRING:
        lua_pushlstring(L, f->default_value_string().data(), f->default_value_string().size());
        break;
      case pb::FieldDescriptor::CPPTYPE_ENUM: lua_pushstring(L, f->default_value_enum()->name().c_str()); break;
      default: lua_pushnil(L); break;
    }
    lua_setfield(L, -2, f->name().c_str());
  }
  lua_setfield(L, -2, "__index");
  lua_pushlightuserdata(L, const_cast<pb::Descriptor*>(d));
  lua_pushvalue(L, -2);
  // The stack is now cache, metatable, key, metatable, so -4 is the cache. The lua_remove after it
  // takes the cache out and leaves the metatable on top.
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

// Pushes one table and recurses through pushValue for submessages. It may raise a Lua error at
// many points, so it keeps no locals that need a destructor and relies on the Work on the stack to
// free the message.
void pushMessage(lua_State* L, const pb::Message& m, std::string* scratch, int depth) {
  luaL_checkstack(L, 8, "protobuf.decode: message nested too deeply");
  const pb::Descriptor* d = m.GetDescriptor();
  const pb::Reflection* r = m.GetReflection();
  lua_createtable(L, 0, d->field_count());
  for (int k = 0; k < d->field_count(); ++k) {
    const pb::FieldDescriptor* f = d->field(k);
    if (f->is_map()) {
      const pb::FieldDescriptor* keyField = f->message_type()->map_key();
      const pb::FieldDescriptor* valueField = f->message_type()->map_value();
      int n = r->FieldSize(m, f);
      lua_createtable(L, 0, n);
      for (int i = 0; i < n; ++i) {
        const pb::Message& entry = r->GetRepeatedMessage(m, f, i);
        pushValue(L, entry, keyField, -1, scratch, depth);
        pushValue(L, entry, valueField, -1, scratch, depth);
        lua_rawset(L, -3);
      }
    } else if (f->is_repeated()) {
      int n = r->FieldSize(m, f);
      lua_createtable(L, n, 0);
      for (int i = 0; i < n; ++i) {
        pushValue(L, m, f, i, scratch, depth);
        lua_rawseti(L, -2, i + 1);
      }
    } else if (r->HasField(m, f)) {
      pushValue(L, m, f, -1, scratch, depth);
    } else {
      continue;
    }
    lua_setfield(L, -2, f->name().c_str());
  }
  pushDefaultsMeta(L, d);
  lua_setmetatable(L, -2);
}

int lDecode(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const char* data = nullptr;
  size_t len = 0;
  if (lua_type(L, 2) == LUA_TSTRING) {
    data = lua_tolstring(L, 2, &len);
    // An explicit length decodes a prefix of the string: with 10 bytes, 4 reads the first four and
    // 11 raises an error.
    if (!lua_isnoneornil(L, 3)) {
      lua_Integer n = luaL_checkinteger(L, 3);
      luaL_argcheck(L, n >= 0 && static_cast<size_t>(n) <= len, 3, "length out of the string");
      len = static_cast<size_t>(n);
    }
  } else if (lua_type(L, 2) == LUA_TLIGHTUSERDATA) {
    data = static_cast<const char*>(lua_touserdata(L, 2));
    lua_Integer n = luaL_checkinteger(L, 3);
    luaL_argcheck(L, n >= 0 && (data || n == 0), 3, "bad length for the data pointer");
    len = static_cast<size_t>(n);
  } else {
    return luaL_typerror(L, 2, "string or light userdata");
  }
  if (len > INT_MAX) return luaL_argerror(L, 3, "data too large");
  // Keeps the name and data strings on the stack, so the pointers taken from them remain valid
  // through parsing. The Work then lands at index 4.
  lua_settop(L, 3);
  Codec* c = codecOf(L);
  const pb::Descriptor* d = findType(c, name);
  if (!d) return luaL_error(L, "protobuf.decode: unknown message type '%s'", name);
  Work* w = newWork(L);
  w->msg = c->factory->GetPrototype(d)->New();
  char err[kErrorSize] = "";
  // Partial parsing accepts missing required fields, which lets checkInitialized name them instead
  // of the input being called malformed.
  if (!w->msg->ParsePartialFromArray(data, static_cast<int>(len))) {
    std::snprintf(err, kErrorSize, "protobuf.decode: malformed data for '%s'", name);
  } else {
    // The result is not needed, because err is written exactly when a field is missing and the
    // test below looks at err.
    checkInitialized(w->msg, "decode", err);
  }
  if (err[0]) {
    releaseWork(w);
    return luaL_error(L, "%s", err);
  }
  w->bytes = new std::string();
  pushMessage(L, *w->msg, w->bytes, 0);
  releaseWork(w);
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"register", lRegister}, {"encode", lEncode}, {"decode", lDecode}, {"has", lHas}, {nullptr, nullptr}};

}  // namespace

extern "C" int luaopen_protobuf_c(lua_State* L) {
  // luaL_newmetatable leaves the table on the stack whether it is new or already registered, so
  // the pop below applies to both cases.
  if (luaL_newmetatable(L, kWorkMeta)) {
    lua_pushcfunction(L, workGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);

  // One codec per interpreter, made on the first open.
  lua_getfield(L, LUA_REGISTRYINDEX, kCodecKey);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    auto* c = static_cast<Codec*>(lua_newuserdata(L, sizeof(Codec)));
    c->pool = new pb::DescriptorPool();
    c->factory = new pb::DynamicMessageFactory(c->pool);
    if (luaL_newmetatable(L, kCodecMeta)) {
      lua_pushcfunction(L, codecGc);
      lua_setfield(L, -2, "__gc");
    }
    // The finaliser is attached after both pointers are set, since codecGc would otherwise delete
    // uninitialised values. The registry reference then keeps the codec until the state closes, so
    // a later open sees the types registered earlier.
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kCodecKey);
  }
  // upvalues: the codec and the cache of default metatables
  lua_newtable(L);
  const luaL_Reg kNone[] = {{nullptr, nullptr}};
  // With an empty list this just finds or creates the module table and leaves it on top. The
  // functions are added by hand because luaL_register attaches no upvalues.
  luaL_register(L, "protobuf.c", kNone);
  for (const luaL_Reg* f = kFunctions; f->name; ++f) {
    // The stack is codec, cache, module. The first push copies the codec; everything then sits one
    // slot deeper, so the same index now copies the cache. The order must match upvalues 1 and 2
    // as codecOf and pushDefaultsMeta read them.
    lua_pushvalue(L, -3);
    lua_pushvalue(L, -3);
    lua_pushcclosure(L, f->func, 2);
    lua_setfield(L, -2, f->name);
  }
  pbc::addFunctions(L, lua_gettop(L));
  // Moves the module table into the codec's slot, and the pop removes the cache, so the module is
  // the single result.
  lua_replace(L, -3);
  lua_pop(L, 1);
  return 1;
}
