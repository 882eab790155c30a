// The low-level function set of "protobuf.c" (see LuaPbc.h).
//
// Lua errors unwind with longjmp, so the entry points check their arguments first, do the
// work in helpers whose C++ temporaries are gone when they return, and raise last. Text an
// entry point builds goes through the module's scratch string, never a local.
//
// Objects are freed only by explicit deletes and by collected _gc boxes. A box's __gc may
// run inside any allocation, so it only queues its work; the queue is drained when the next
// call enters the module, before that call holds any pointer. _decode calls scripts, which
// may delete its environment: it looks the environment up again after every call-back.
#include "app/modules/LuaPbc.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" {
#include <lauxlib.h>
}

#include "app/modules/PbcEnv.h"

namespace pbc {
namespace {

// These names share the registry with every other library in the state, so they must stay distinct
// there. The first key holds the module's box; the other two name metatables.
const char kModuleKey[] = "kivo.pbc.module";
const char kModuleMeta[] = "kivo.pbc.module.meta";
const char kGcMeta[] = "kivo.pbc.gc";
// On 64-bit builds tokens start above every 32-bit value, so a fixed32 value read as a light
// userdata never names a live object by chance. A token that did would still be checked for
// its kind and refer to a live object.
constexpr uint64_t kFirstToken = sizeof(void*) >= 8 ? uint64_t(1) << 40 : uint64_t(1) << 31;

// Kinds start at 1, so an Entry left at its default kind 0 matches no check.
enum Kind { kEnvKind = 1, kReaderKind, kWriterKind, kPatternKind };
const char* kindName(int k) {
  switch (k) {
    case kEnvKind: return "env";
    case kReaderKind: return "rmessage";
    case kWriterKind: return "wmessage";
    default: return "pattern";
  }
}

struct Env;

// --- readers -----------------------------------------------------------------------------

struct RNode;
// One decoded value, kept as it came: scalars stay as wire type and bits and are converted when
// read, bytes points into the Reader's data, and sub is owned by Reader::nodes.
struct RValue {
  int wire = 0;
  uint64_t bits = 0;
  Slice bytes;
  RNode* sub = nullptr;
};
// One message of a decoded tree. Singular fields keep a list too, and readers take its last value.
// token stays 0 until a script asks for this node, so unvisited sub-messages use no handle.
struct RNode {
  const Message* type = nullptr;
  std::unordered_map<const Field*, std::vector<RValue>> values;
  uint64_t token = 0;
};
// A decoded message with its sub-messages, over its own copy of the bytes.
struct Reader {
  // The slices in the nodes point into this string, so it must not change once buildNode has
  // started.
  std::string data;
  // Nodes are held by pointer because buildNode keeps raw RNode pointers while deeper levels make
  // this vector grow.
  std::vector<std::unique_ptr<RNode>> nodes;  // nodes[0] is the root
};

// --- writers -----------------------------------------------------------------------------

struct Writer {
  const Message* type = nullptr;
  // A top-level writer points to itself and a sub-writer to the top of its tree, so a change at
  // any depth can reach the shared version.
  Writer* root = nullptr;
  // The top is 0; l_wmessage_message refuses a child once this reaches kMaxNesting, the same limit
  // buildNode applies when reading.
  int depth = 0;
  uint64_t token = 0;
  std::string plain;  // singular and unpacked repeated fields, in the order set
  // Kept apart from plain because a packed block is preceded by its length, which is not known
  // until the last value is in.
  std::vector<std::pair<const Field*, std::string>> packed;  // one block a field
  // These point into the root's tree and own nothing. Their bytes are length-prefixed too, so they
  // are assembled last.
  std::vector<std::pair<const Field*, Writer*>> subs;         // in the order created
  // Root only: every writer of the tree, and a count of changes anywhere in it.
  std::vector<std::unique_ptr<Writer>> tree;
  // Compared with builtVersion to tell whether a cached buffer is stale; streamFor and
  // l_wmessage_message raise it.
  uint64_t version = 0;
  // The bytes handed out; earlier buffers stay valid until the writer is deleted.
  std::unique_ptr<std::string> buffer;
  // Scripts may still hold raw pointers from _wmessage_buffer into these strings.
  std::vector<std::unique_ptr<std::string>> retired;
  uint64_t builtVersion = 0;
};

// A compiled field list in the order of the format text. Letters, pack values and unpack results
// are matched to it by position.
struct Pattern {
  const Message* type = nullptr;
  std::vector<std::pair<const Field*, char>> fields;  // with the C-side code letter
};

// Owns the schema and every object made from it. Readers, writers and patterns point at types
// inside the schema, so they must go when the environment goes.
struct Env {
  uint64_t token = 0;
  Schema schema;
  std::string lastError;
  std::unordered_map<uint64_t, std::unique_ptr<Reader>> readers;
  std::unordered_map<uint64_t, std::unique_ptr<Writer>> writers;
  std::unordered_map<uint64_t, std::unique_ptr<Pattern>> patterns;
  std::unordered_map<const Message*, std::unique_ptr<RNode>> defaults;  // shared empty instances
};

// What a token stands for. env is stored beside the object so that deleteEnv can find all handles
// of one environment; an environment's own entry names itself.
struct Entry {
  int kind = 0;
  Env* env = nullptr;
  void* object = nullptr;  // Env, RNode, Writer or Pattern
};

// What a _gc box stands for. It stores tokens, not pointers, because a script may delete these
// objects before the box is collected.
struct GcList {
  uint64_t env = 0;
  std::vector<uint64_t> tokens;
};

// State shared by all functions of one Lua state. refs counts the module's own box plus one for
// every live _gc box, so whichever finaliser runs last deletes it, in whatever order the state
// closes them.
struct Module {
  int refs = 1;
  bool closed = false;
  // It only counts up, so a deleted object's token is not given out again and a stale one simply
  // fails the lookup.
  uint64_t next = kFirstToken;
  std::unordered_map<uint64_t, Entry> handles;
  std::unordered_map<uint64_t, std::unique_ptr<Env>> envs;
  std::unordered_map<uint64_t, GcList> gcs;
  std::vector<uint64_t> pendingGc;
  std::string scratch;

  uint64_t add(int kind, Env* env, void* object) {
    const uint64_t t = next++;
    handles[t] = Entry{kind, env, object};
    return t;
  }
  // The returned pointer stays good while other entries are added, but not once this entry is
  // erased.
  const Entry* find(uint64_t t) const {
    auto it = handles.find(t);
    return it == handles.end() ? nullptr : &it->second;
  }

  // Keyed by root tokens, so the token of a sub-message or a shared default finds nothing and
  // deletes nothing. The node handles go first, otherwise they would name freed nodes.
  void deleteReader(Env* env, uint64_t t) {
    auto it = env->readers.find(t);
    if (it == env->readers.end()) return;
    for (const auto& node : it->second->nodes)
      if (node->token) handles.erase(node->token);
    env->readers.erase(it);
  }
  void deleteWriter(Env* env, uint64_t t) {
    auto it = env->writers.find(t);
    if (it == env->writers.end()) return;
    // The root is not in its own tree, so its handle is erased separately from those of its
    // sub-writers.
    handles.erase(t);
    for (const auto& w : it->second->tree) handles.erase(w->token);
    env->writers.erase(it);
  }
  void deletePattern(Env* env, uint64_t t) {
    if (env->patterns.erase(t)) handles.erase(t);
  }
  void deleteEnv(uint64_t t) {
    // Every handle of the environment, including its own, is erased before the objects are freed.
    // The walk covers the handles of all environments in the module.
    auto it = envs.find(t);
    if (it == envs.end()) return;
    const Env* env = it->second.get();
    for (auto h = handles.begin(); h != handles.end();)
      h = h->second.env == env ? handles.erase(h) : std::next(h);
    envs.erase(it);
  }
  // A collected _gc box: its patterns and readers, then its environment.
  void collect(uint64_t gc) {
    auto it = gcs.find(gc);
    if (it == gcs.end()) return;
    // Taken out of the map before the entry is erased, since the loop below still reads the
    // tokens.
    GcList list = std::move(it->second);
    gcs.erase(it);
    // The script may already have deleted the environment, and then all its objects went with it.
    auto env = envs.find(list.env);
    if (env == envs.end()) return;
    for (uint64_t t : list.tokens) {
      const Entry* e = find(t);
      // Skips tokens deleted by hand and tokens of another environment, which _add_pattern and
      // _add_rmessage accept without a check.
      if (!e || e->env != env->second.get()) continue;
      if (e->kind == kPatternKind) deletePattern(e->env, t);
      else if (e->kind == kReaderKind) deleteReader(e->env, t);
    }
    // Writers are not listed in a box; they are freed here with everything else the environment
    // owns.
    deleteEnv(list.env);
  }
  // Collecting calls no Lua function, so no finaliser can add to the queue during the loop.
  void drain() {
    while (!pendingGc.empty()) {
      const uint64_t gc = pendingGc.back();
      pendingGc.pop_back();
      collect(gc);
    }
  }
  // Frees the contents but not the Module, which remaining _gc boxes still point to. The closed
  // flag tells their finalisers to drop the reference without queueing anything.
  void close() {
    closed = true;
    pendingGc.clear();
    gcs.clear();
    handles.clear();
    envs.clear();
    scratch = std::string();
  }
};

void release(Module* m) {
  if (--m->refs == 0) delete m;
}

// Lua frees userdata memory without running C++ destructors, so the box holds a bare pointer and
// moduleGc ends the Module's life.
struct ModuleBox {
  Module* module;
};
// gc is a key into Module::gcs, not a pointer, so a box whose list is gone is harmless.
struct GcBox {
  Module* module;
  uint64_t gc;
};

int moduleGc(lua_State* L) {
  auto* box = static_cast<ModuleBox*>(lua_touserdata(L, 1));
  if (box->module) {
    box->module->close();
    release(box->module);
    // A cleared pointer makes a second run of the finaliser do nothing.
    box->module = nullptr;
  }
  return 0;
}

int gcBoxGc(lua_State* L) {
  auto* box = static_cast<GcBox*>(lua_touserdata(L, 1));
  if (!box->module) return 0;
  // Only queued: this can run inside an allocation made while a module function holds pointers to
  // the very objects to be freed.
  if (!box->module->closed) box->module->pendingGc.push_back(box->gc);
  release(box->module);
  box->module = nullptr;
  return 0;
}

// The module of the running function, with the collections queued since the last call done.
Module* enter(lua_State* L) {
  // Upvalue 1 is the module's box, which addFunctions gives to every closure.
  Module* m = static_cast<ModuleBox*>(lua_touserdata(L, lua_upvalueindex(1)))->module;
  m->drain();
  return m;
}

// The module's errors carry no position: the message is exactly the text.
int raise(lua_State* L, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The text is copied into a Lua string before the jump, so arguments need not outlive it. Lua's
  // formatter takes %s, %d, %f, %c, %p and %% without widths or precisions.
  lua_pushvfstring(L, fmt, args);
  va_end(args);
  return lua_error(L);
}

uint64_t tokenOf(lua_State* L, int arg) {
  // Other types give 0, which is below kFirstToken and so is never found.
  return lua_type(L, arg) == LUA_TLIGHTUSERDATA ? reinterpret_cast<uintptr_t>(lua_touserdata(L, arg)) : 0;
}

// The token travels as a light userdata but is a number, not an address: it is looked up and never
// dereferenced.
void pushToken(lua_State* L, uint64_t t) { lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(t))); }

// Tells a null or non-userdata argument from a handle that is dead or of another kind. A full
// userdata passes the first test, becomes token 0 and fails the second. raise does not return, so
// the result is non-null, and it stays valid until that handle is deleted.
const Entry* checkHandle(lua_State* L, Module* m, int arg, int kind) {
  if (!lua_isuserdata(L, arg) || !lua_touserdata(L, arg)) raise(L, "userdata %d is nil", arg);
  const Entry* e = m->find(tokenOf(L, arg));
  if (!e || e->kind != kind) raise(L, "userdata %d is not a live %s", arg, kindName(kind));
  return e;
}
Env* checkEnv(lua_State* L, Module* m, int arg) { return static_cast<Env*>(checkHandle(L, m, arg, kEnvKind)->object); }

// A data argument: a string (numbers count), or a userdata pointer with the length after it.
Slice checkData(lua_State* L, int arg) {
  Slice s;
  if (lua_isstring(L, arg)) {
    // lua_tolstring converts a number in its slot, so afterwards the argument's type is string.
    // l_decode relies on that when it tests the type of slot 5.
    s.p = lua_tolstring(L, arg, &s.n);
    return s;
  }
  if (!lua_isuserdata(L, arg) || !lua_touserdata(L, arg)) raise(L, "userdata %d is nil", arg);
  // The length may be larger than the buffer only where it can be measured and refused: lua_objlen
  // gives the size of a full userdata, while for a light one the caller's length stands.
  const lua_Integer n = luaL_checkinteger(L, arg + 1);
  luaL_argcheck(L, n >= 0, arg + 1, "negative length");
  if (lua_type(L, arg) == LUA_TUSERDATA)
    luaL_argcheck(L, static_cast<size_t>(n) <= lua_objlen(L, arg), arg + 1, "length past the userdata");
  s.p = static_cast<const char*>(lua_touserdata(L, arg));
  s.n = static_cast<size_t>(n);
  return s;
}

// An empty slice may have a null pointer, so an empty literal stands in for it.
void pushSlice(lua_State* L, Slice s) { lua_pushlstring(L, s.p ? s.p : "", s.n); }

// Byte order is fixed, whatever the host's: 258 becomes 02 01 and six zero bytes. little8 reverses
// it.
void pushLittle8(lua_State* L, uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  lua_pushlstring(L, b, 8);
}

// Needs eight readable bytes at p; callers check the string length first.
uint64_t little8(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

// The types whose 64 bits must be read as unsigned when they become a double.
bool isUnsigned(int type) { return type == kUInt32 || type == kUInt64 || type == kFixed32 || type == kFixed64; }
bool isReal(int type) { return type == kDouble || type == kFloat; }

// A field's value as a number: its bits (integral kinds, enums by id) or a real.
struct Number {
  // Valid when isReal is false: the value widened to 64 bits, negative numbers in two's
  // complement.
  uint64_t bits = 0;
  double real = 0;
  bool isReal = false;
};

// Turns a stored value into a Number, or the field's default when v is null. Getters and pattern
// unpacking share it, so both report the same default for an absent field.
Number numberOf(const Schema& s, const Field& f, int type, const RValue* v) {
  Number n;
  n.isReal = isReal(type);
  if (v) {
    if (n.isReal) n.real = realOf(type, v->wire, v->bits);
    else n.bits = static_cast<uint64_t>(intOf(type, v->wire, v->bits));
  } else if (n.isReal) {
    n.real = f.hasDefault ? f.defaultReal : 0;
  } else if (type == kEnum) {
    n.bits = static_cast<uint64_t>(static_cast<int64_t>(s.enumDefault(f)));
  } else {
    n.bits = narrow(type, f.defaultBits);
  }
  return n;
}
int64_t asInt(const Number& n) { return n.isReal ? toInt64(n.real) : static_cast<int64_t>(n.bits); }
double asReal(const Number& n, int type) {
  if (n.isReal) return n.real;
  return isUnsigned(type) ? static_cast<double>(n.bits) : static_cast<double>(static_cast<int64_t>(n.bits));
}

// Null for an unregistered enum type as well as for a number without a name. The string belongs to
// the schema.
const std::string* enumName(const Schema& s, const Field& f, int32_t id) {
  const Enum* e = s.enumType(f.typeName);
  if (!e) return nullptr;
  auto it = e->byId.find(id);
  return it == e->byId.end() ? nullptr : &e->values[it->second].first;
}

// --- environment -------------------------------------------------------------------------

int l_env_new(lua_State* L) {
  Module* m = enter(L);
  auto env = std::make_unique<Env>();
  Env* e = env.get();
  // The token is stored in the object and is also the key in envs. Moving the unique_ptr below
  // does not move the Env, so the handle's pointer stays right.
  e->token = m->add(kEnvKind, e, e);
  m->envs.emplace(e->token, std::move(env));
  pushToken(L, e->token);
  return 1;
}

int l_env_delete(lua_State* L) {
  Module* m = enter(L);
  // Readers, writers and patterns of the environment die here too, and their tokens stop being
  // live.
  m->deleteEnv(checkEnv(L, m, 1)->token);
  return 0;
}

int l_env_register(lua_State* L) {
  Module* m = enter(L);
  Env* env = checkEnv(L, m, 1);
  size_t len = 0;
  const char* data = luaL_checklstring(L, 2, &len);
  const char* reason = nullptr;
  switch (env->schema.registerSet(data, len)) {
    case Schema::kOk: return 0;
    case Schema::kBadSet: reason = "register open google.protobuf.FileDescriptorSet fail"; break;
    case Schema::kEmpty: reason = "register empty"; break;
    case Schema::kBadFile: reason = "register open fail"; break;
    case Schema::kDependency: reason = "register dependency error"; break;
  }
  // The raised text is the same for every failure; the script gets the detail from _last_error.
  // reason points to a literal, so nothing is left to destroy when raise jumps.
  env->lastError = reason;
  return raise(L, "register fail");
}

// Pushes the type code of a field and, for enums and messages, its type name; 1 or 2.
int pushFieldCode(lua_State* L, const Schema& s, const Field* f) {
  // The script gets one number, the type code plus kRepeated for repeated fields. Enums and
  // messages add their type name as a second result. An absent or unsupported field gives a single
  // 0.
  const int code = f ? s.code(*f) : kCodeUnknown;
  if (code == kCodeUnknown) {
    lua_pushinteger(L, 0);
    return 1;
  }
  lua_pushinteger(L, code + (f->repeated ? kRepeated : 0));
  if (code != kCodeEnum && code != kCodeMessage) return 1;
  lua_pushstring(L, f->typeName.c_str());
  return 2;
}

int l_env_type(lua_State* L) {
  Module* m = enter(L);
  Env* env = checkEnv(L, m, 1);
  const char* type = luaL_checkstring(L, 2);
  // Without a field name the question is whether the type exists, and the answer is a boolean
  // instead of a code.
  const char* field = lua_isnoneornil(L, 3) ? nullptr : luaL_checkstring(L, 3);
  const Message* msg = env->schema.message(type);
  if (!field) {
    lua_pushboolean(L, msg != nullptr);
    return 1;
  }
  const Field* f = msg ? msg->find(std::string(field)) : nullptr;
  return pushFieldCode(L, env->schema, f);
}

int l_env_enum_id(lua_State* L) {
  Module* m = enter(L);
  Env* env = checkEnv(L, m, 1);
  const char* type = luaL_checkstring(L, 2);
  const char* name = luaL_checkstring(L, 3);
  const Enum* e = env->schema.enumType(type);
  if (!e) return 0;
  auto it = e->byName.find(name);
  // A negative enum number gives no result, just like an unknown name.
  if (it == e->byName.end() || it->second < 0) return 0;
  lua_pushinteger(L, it->second);
  return 1;
}

int l_last_error(lua_State* L) {
  Module* m = enter(L);
  Env* env = checkEnv(L, m, 1);
  // Swapping into scratch and clearing makes each error readable once, and the text sits in module
  // memory if the push below raises. With no error the result is an empty string.
  m->scratch.swap(env->lastError);
  env->lastError.clear();
  lua_pushlstring(L, m->scratch.data(), m->scratch.size());
  return 1;
}

// --- _decode -----------------------------------------------------------------------------

// Pushes the value _decode gives a scalar; false (nothing pushed) for an enum number with no
// name.
bool pushDecoded(lua_State* L, const Schema& s, const Field& f, int type, int wire, uint64_t bits, Slice bytes) {
  switch (type) {
    case kInt32:
    case kSInt32:
      lua_pushinteger(L, static_cast<lua_Integer>(intOf(type, wire, bits)));
      return true;
    case kUInt32:
    case kUInt64:
      // Going through uint64_t keeps large values positive. As doubles they are exact up to 2^53.
      lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint64_t>(intOf(type, wire, bits))));
      return true;
    case kInt64:
    case kSInt64:
      lua_pushnumber(L, static_cast<lua_Number>(intOf(type, wire, bits)));
      return true;
    case kFixed64:
    case kSFixed64:
      // Eight raw bytes keep all 64 bits, which a Lua number could not.
      pushLittle8(L, bits);
      return true;
    case kFixed32:
    case kSFixed32:
      // The 32 bits travel as a pointer value, so a zero field arrives as a null light userdata.
      lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(bits))));
      return true;
    case kDouble:
    case kFloat:
      lua_pushnumber(L, realOf(type, wire, bits));
      return true;
    case kBool:
      lua_pushboolean(L, bits != 0);
      return true;
    case kEnum: {
      const std::string* name = enumName(s, f, static_cast<int32_t>(intOf(kEnum, wire, bits)));
      // Nothing was pushed, so the caller must skip storeDecoded, which expects a value on top.
      if (!name) return false;
      lua_pushlstring(L, name->data(), name->size());
      return true;
    }
    default:  // string, bytes
      pushSlice(L, bytes);
      return true;
  }
}

// Stores the value on top into target (singular) or the field's array of this call.
void storeDecoded(lua_State* L, const Field& f, int target, int arrays) {
  // The name goes below the value because lua_rawset takes key then value. A singular field found
  // twice is overwritten, so the last one wins.
  if (!f.repeated) {
    lua_pushstring(L, f.name.c_str());
    lua_insert(L, -2);
    lua_rawset(L, target);
    return;
  }
  // The cache is keyed by field number and lives for one call. The first element makes a fresh
  // array and puts it into target, so an array left there by an earlier decode is replaced, not
  // extended.
  lua_rawgeti(L, arrays, f.number);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawseti(L, arrays, f.number);
    lua_pushstring(L, f.name.c_str());
    lua_pushvalue(L, -2);
    lua_rawset(L, target);
  }
  lua_insert(L, -2);  // array below the value
  // Appends: an array holding 2 elements gets the new one at index 3. What remains to pop is the
  // array.
  lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
  lua_pop(L, 1);
}

int l_decode(lua_State* L) {
  Module* m = enter(L);
  Env* env = checkEnv(L, m, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  luaL_checktype(L, 3, LUA_TTABLE);
  const char* type = luaL_checkstring(L, 4);
  Slice data = checkData(L, 5);
  // Fixes the layout: call-back at 2, target table at 3, data at 5, and slot 6 free for a copy.
  lua_settop(L, 6);
  if (lua_type(L, 5) != LUA_TSTRING) {
    // Call-backs may free what a pointer points at: work on a copy.
    lua_pushlstring(L, data.p, data.n);
    // Slot 6 keeps the copy alive while data.p points into it.
    lua_replace(L, 6);
    data.p = lua_tolstring(L, 6, &data.n);
  }
  // Saved as a number, since env may dangle after a call-back and must not be read to find out.
  const uint64_t envToken = env->token;
  const Message* msg = env->schema.message(type);
  if (!msg) {
    // Bad data and unknown types return false instead of raising; this one and the next also leave
    // a last error.
    env->lastError = "Proto not found";
    lua_pushboolean(L, 0);
    return 1;
  }
  // The whole input is checked before any value is stored or script called, so the loop need not
  // test nextField's result.
  if (!splits(data)) {
    env->lastError = "decode context error";
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_newtable(L);  // field number -> the array made for it in this call
  const int arrays = lua_gettop(L);
  Slice in = data;
  WireField wf;
  while (in.n > 0) {
    nextField(in, wf);
    const Field* f = msg->find(wf.number);
    if (!f) continue;
    const int ft = env->schema.typeOf(*f);
    if (ft == 0 || ft == kGroup) continue;
    if (ft == kMessage) {
      if (wf.wire != kDelimited) {
        // Fields stored before this one stay in the target table; false does not mean it is
        // untouched.
        lua_pushboolean(L, 0);
        return 1;
      }
      // Calls the script with the type name and the raw bytes and stores its one result in place
      // of the sub-message. Nesting is therefore up to the call-back, which can call _decode
      // again.
      lua_pushvalue(L, 2);
      lua_pushstring(L, f->typeName.c_str());
      pushSlice(L, wf.bytes);
      // Unprotected, so an error in the call-back passes straight through to the script that
      // called _decode.
      lua_call(L, 2, 1);
      // The call-back may have deleted the environment; its types live as long as it does.
      if (!m->envs.count(envToken)) return raise(L, "userdata 1 is not a live env");
      storeDecoded(L, *f, 3, arrays);
      continue;
    }
    // A delimited value for a repeated scalar is a packed block, whether or not the schema marks
    // the field packed. Single values of such a field are taken further down.
    if (wf.wire == kDelimited && f->repeated && !isDelimited(ft)) {
      const int w = packedWire(ft);
      // Checked as a whole first, so a damaged block adds none of its values.
      if (!packedSplits(wf.bytes, w)) {
        lua_pushboolean(L, 0);
        return 1;
      }
      Slice block = wf.bytes;
      uint64_t bits = 0;
      while (nextPacked(block, w, bits))
        if (pushDecoded(L, env->schema, *f, ft, w, bits, Slice())) storeDecoded(L, *f, 3, arrays);
      continue;
    }
    // The wire form contradicts the field type, such as a varint for a string field.
    if ((wf.wire == kDelimited) != isDelimited(ft)) {
      lua_pushboolean(L, 0);
      return 1;
    }
    if (pushDecoded(L, env->schema, *f, ft, wf.wire, wf.bits, wf.bytes)) storeDecoded(L, *f, 3, arrays);
  }
  lua_pushboolean(L, 1);
  return 1;
}

// --- readers -----------------------------------------------------------------------------

// Decodes in into node; false on malformed data. Sub-messages are decoded too.
bool buildNode(Reader& r, RNode* node, Slice in, const Schema& s, int depth) {
  // The root is depth 0, so kMaxNesting levels of sub-messages pass. The limit also bounds this
  // function's own recursion.
  if (depth > kMaxNesting) return false;
  WireField wf;
  while (in.n > 0) {
    if (!nextField(in, wf)) return false;
    const Field* f = node->type->find(wf.number);
    // Unknown fields are skipped, not kept.
    if (!f) continue;
    const int ft = s.typeOf(*f);
    if (ft == 0 || ft == kGroup) continue;
    if (wf.wire == kDelimited && f->repeated && !isDelimited(ft)) {
      const int w = packedWire(ft);
      if (!packedSplits(wf.bytes, w)) return false;
      // nextPacked consumes the slice it is given, so it works on a copy.
      Slice block = wf.bytes;
      RValue v;
      v.wire = w;
      while (nextPacked(block, w, v.bits)) {
        // Enum numbers without a name are dropped, as in _decode, so they do not count in
        // _rmessage_size either.
        if (ft == kEnum && !enumName(s, *f, static_cast<int32_t>(v.bits))) continue;
        node->values[f].push_back(v);
      }
      continue;
    }
    if ((wf.wire == kDelimited) != isDelimited(ft)) return false;
    RValue v;
    v.wire = wf.wire;
    v.bits = wf.bits;
    v.bytes = wf.bytes;
    if (ft == kEnum && !enumName(s, *f, static_cast<int32_t>(v.bits))) continue;
    if (ft == kMessage) {
      const Message* sub = s.message(f->typeName);
      // A field whose message type is not registered is treated as absent.
      if (!sub) continue;
      // The node joins the reader before the recursion, so it is owned even if decoding fails
      // further down.
      r.nodes.push_back(std::make_unique<RNode>());
      v.sub = r.nodes.back().get();
      v.sub->type = sub;
      // One malformed sub-message fails the whole reader, though its bytes are only a part. If a
      // singular message occurs twice, both are decoded separately and the last is read; they are
      // not merged.
      if (!buildNode(r, v.sub, wf.bytes, s, depth + 1)) return false;
    }
    node->values[f].push_back(v);
  }
  return true;
}

// The new reader's token, or 0 when the data are malformed.
uint64_t newReader(Module* m, Env* env, const Message* msg, Slice data) {
  auto r = std::make_unique<Reader>();
  // The bytes are copied first because the nodes' slices must point at the copy, not at the
  // script's data.
  r->data.assign(data.p ? data.p : "", data.n);
  r->nodes.push_back(std::make_unique<RNode>());
  RNode* root = r->nodes[0].get();
  root->type = msg;
  // No handle exists yet, so returning here frees the reader and leaves nothing behind.
  if (!buildNode(*r, root, Slice{r->data.data(), r->data.size()}, env->schema, 0)) return 0;
  // The root's token doubles as the key in env->readers, which is what makes deleteReader work on
  // roots alone.
  root->token = m->add(kReaderKind, env, root);
  env->readers.emplace(root->token, std::move(r));
  return root->token;
}

int l_rmessage_new(lua_State* L) {
  Module* m = enter(L);
  Env* env = checkEnv(L, m, 1);
  const char* type = luaL_checkstring(L, 2);
  const Slice data = checkData(L, 3);
  const Message* msg = env->schema.message(type);
  if (!msg) {
    // An unknown type or bad data gives no result and a last error; wrong arguments raise instead.
    env->lastError = "Proto not found";
    return 0;
  }
  const uint64_t t = newReader(m, env, msg, data);
  if (!t) {
    env->lastError = "rmessage decode error";
    return 0;
  }
  pushToken(L, t);
  return 1;
}

int l_rmessage_delete(lua_State* L) {
  Module* m = enter(L);
  const Entry* e = checkHandle(L, m, 1, kReaderKind);
  // Sub-messages and shared defaults belong to their root and to the environment.
  m->deleteReader(e->env, tokenOf(L, 1));
  return 0;
}

struct ReadArgs {
  Env* env;
  RNode* node;
  const Field* field;  // null for a name the type does not have
  // Stays 0 for an unknown name. Code that tests it for a string, enum or message type can then
  // use field without a null check.
  int type;
};

// The handle and name are checked, with their possible raise, before the temporary string for the
// lookup exists.
ReadArgs checkRead(lua_State* L, Module* m) {
  const Entry* e = checkHandle(L, m, 1, kReaderKind);
  const char* name = luaL_checkstring(L, 2);
  ReadArgs a{e->env, static_cast<RNode*>(e->object), nullptr, 0};
  a.field = a.node->type->find(std::string(name));
  if (a.field) a.type = a.env->schema.typeOf(*a.field);
  if (a.type == kGroup || a.type == 0) a.field = nullptr;
  return a;
}

// The value at index (repeated) or the last one (singular); null when absent.
const RValue* pick(const ReadArgs& a, lua_Integer index) {
  if (!a.field) return nullptr;
  auto it = a.node->values.find(a.field);
  if (it == a.node->values.end() || it->second.empty()) return nullptr;
  // The index is ignored for a singular field, and the last occurrence on the wire counts.
  if (!a.field->repeated) return &it->second.back();
  // Indexes are 0-based, unlike Lua arrays. Past the end is treated as absent, so the getters give
  // the default.
  if (index < 0 || static_cast<size_t>(index) >= it->second.size()) return nullptr;
  return &it->second[static_cast<size_t>(index)];
}

// Common part of the numeric getters. An unknown name or a string or message field reads as 0
// without an error, and the index argument is required even for singular fields.
Number readNumber(lua_State* L, Module* m, int* typeOut) {
  const ReadArgs a = checkRead(L, m);
  const lua_Integer index = luaL_checkinteger(L, 3);
  *typeOut = a.type;
  if (!a.field || isDelimited(a.type)) return Number();
  return numberOf(a.env->schema, *a.field, a.type, pick(a, index));
}

int l_rmessage_integer(lua_State* L) {
  int type = 0;
  const Number n = readNumber(L, enter(L), &type);
  // Keeps the low 32 bits as signed: 4294967295 reads as -1.
  lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(asInt(n))));
  return 1;
}
int l_rmessage_int32(lua_State* L) {
  int type = 0;
  const Number n = readNumber(L, enter(L), &type);
  // The same low 32 bits, but unsigned and as a light userdata: -1 becomes 0xffffffff.
  lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(asInt(n)))));
  return 1;
}
int l_rmessage_int64(lua_State* L) {
  int type = 0;
  const Number n = readNumber(L, enter(L), &type);
  // All 64 bits survive as eight little-endian bytes; the getters that return a number round
  // beyond 2^53.
  pushLittle8(L, static_cast<uint64_t>(asInt(n)));
  return 1;
}
int l_rmessage_int52(lua_State* L) {
  int type = 0;
  const Number n = readNumber(L, enter(L), &type);
  lua_pushnumber(L, static_cast<lua_Number>(asInt(n)));
  return 1;
}
int l_rmessage_uint52(lua_State* L) {
  int type = 0;
  const Number n = readNumber(L, enter(L), &type);
  // Takes the bits as unsigned whatever the field type, so a stored -1 reads as about 1.8e19.
  lua_pushnumber(L, n.isReal ? static_cast<lua_Number>(toUInt64(n.real)) : static_cast<lua_Number>(n.bits));
  return 1;
}
int l_rmessage_real(lua_State* L) {
  int type = 0;
  const Number n = readNumber(L, enter(L), &type);
  // Uses the field's own signedness, unlike the int52 and uint52 getters.
  lua_pushnumber(L, asReal(n, type));
  return 1;
}

int l_rmessage_string(lua_State* L) {
  Module* m = enter(L);
  const ReadArgs a = checkRead(L, m);
  const lua_Integer index = luaL_optinteger(L, 3, 0);
  const RValue* v = pick(a, index);
  if (a.type == kString || a.type == kBytes) {
    if (v) pushSlice(L, v->bytes);
    else lua_pushlstring(L, a.field->defaultBytes.data(), a.field->defaultBytes.size());
    return 1;
  }
  if (a.type == kEnum) {
    // An enum is given by name, and an absent one by its default's name. When no name is found the
    // result is an empty string, not nil.
    const int32_t id = v ? static_cast<int32_t>(intOf(kEnum, v->wire, v->bits)) : a.env->schema.enumDefault(*a.field);
    const std::string* name = enumName(a.env->schema, *a.field, id);
    if (name) lua_pushlstring(L, name->data(), name->size());
    else lua_pushliteral(L, "");
    return 1;
  }
  // Numeric, message and unknown fields all read as an empty string here.
  lua_pushliteral(L, "");
  return 1;
}

// Handles are made on first request and kept, so asking twice for one node gives equal tokens and
// no second entry.
uint64_t nodeToken(Module* m, Env* env, RNode* node) {
  if (!node->token) node->token = m->add(kReaderKind, env, node);
  return node->token;
}

int l_rmessage_message(lua_State* L) {
  Module* m = enter(L);
  const ReadArgs a = checkRead(L, m);
  const lua_Integer index = luaL_optinteger(L, 3, 0);
  const Message* sub = a.type == kMessage ? a.env->schema.message(a.field->typeName) : nullptr;
  if (!sub) {
    // A null light userdata: passing it on to another reader function raises "userdata 1 is nil".
    lua_pushlightuserdata(L, nullptr);
    return 1;
  }
  const RValue* v = pick(a, index);
  RNode* node = v ? v->sub : nullptr;
  if (!node) {
    // An absent sub-message gives an empty node shared by all fields of that type in the
    // environment. Scripts can go on reading through it and get defaults. It lives until the
    // environment is deleted.
    auto& slot = a.env->defaults[sub];
    if (!slot) {
      slot = std::make_unique<RNode>();
      slot->type = sub;
    }
    node = slot.get();
  }
  pushToken(L, nodeToken(m, a.env, node));
  return 1;
}

int l_rmessage_size(lua_State* L) {
  Module* m = enter(L);
  const ReadArgs a = checkRead(L, m);
  size_t n = 0;
  if (a.field) {
    auto it = a.node->values.find(a.field);
    // A singular field counts 1 however often it occurred on the wire, in line with pick returning
    // just the last.
    if (it != a.node->values.end()) n = a.field->repeated ? it->second.size() : (it->second.empty() ? 0 : 1);
  }
  lua_pushinteger(L, static_cast<lua_Integer>(n));
  return 1;
}

// The next present field after prev (declaration order) and its type code.
int l_rmessage_nextkey(lua_State* L) {
  Module* m = enter(L);
  const Entry* e = checkHandle(L, m, 1, kReaderKind);
  const RNode* node = static_cast<RNode*>(e->object);
  const Schema& s = e->env->schema;
  size_t from = 0;
  if (!lua_isnoneornil(L, 2)) {
    const Field* prev = node->type->find(std::string(luaL_checkstring(L, 2)));
    if (!prev) return 0;
    while (from < node->type->fields.size() && node->type->fields[from].get() != prev) ++from;
    ++from;
  }
  for (size_t i = from; i < node->type->fields.size(); ++i) {
    const Field* f = node->type->fields[i].get();
    auto it = node->values.find(f);
    // Absent fields are passed over, so the caller sees only fields with values; no result marks
    // the end.
    if (it == node->values.end() || it->second.empty()) continue;
    const int code = s.code(*f);
    lua_pushstring(L, f->name.c_str());
    lua_pushinteger(L, code == kCodeUnknown ? 0 : code + (f->repeated ? kRepeated : 0));
    return 2;
  }
  return 0;
}

// --- writers -----------------------------------------------------------------------------

struct WriteArgs {
  Env* env;
  Writer* w;
  const Field* field;
  int type;
};

WriteArgs checkWrite(lua_State* L, Module* m) {
  const Entry* e = checkHandle(L, m, 1, kWriterKind);
  const char* name = luaL_checkstring(L, 2);
  WriteArgs a{e->env, static_cast<Writer*>(e->object), nullptr, 0};
  a.field = a.w->type->find(std::string(name));
  if (a.field) a.type = a.env->schema.typeOf(*a.field);
  if (a.type == kGroup || a.type == 0) a.field = nullptr;
  return a;
}

void unknownField(const WriteArgs& a, const char* what) {
  // The write is dropped and the script goes on; only _last_error tells.
  a.env->lastError = std::string("Write ") + what + " error : unknown field";
}

// The stream a value of the field goes to: the field's packed block, or the plain part
// after the field's key.
std::string& streamFor(Writer* w, const Field* f, int type) {
  // Raised before the bytes are touched, so buffers cached anywhere in this tree count as stale.
  w->root->version++;
  // A type for which packedWire is negative cannot be packed and goes to plain with a key for each
  // value.
  if (f->repeated && f->packed && packedWire(type) >= 0) {
    for (auto& block : w->packed)
      if (block.first == f) return block.second;
    w->packed.emplace_back(f, std::string());
    // The reference holds only until another field gets a block, so callers append to it at once.
    return w->packed.back().second;
  }
  // The key is already written when this returns, so the caller must append exactly one value.
  putKey(w->plain, f->number, wireOf(type));
  return w->plain;
}

// Fields that may be left out when they equal the default, since a reader fills that in. Required
// fields must be present, and dropping a repeated element would change the count.
bool optionalScalar(const Field* f) { return !f->repeated && !f->required; }

// Writes an integral value (two's complement) into an integral or real field.
void writeInteger(const WriteArgs& a, uint64_t v) {
  if (isReal(a.type)) {
    // The bits are taken as signed here: all ones become -1.0.
    const double x = static_cast<double>(static_cast<int64_t>(v));
    if (optionalScalar(a.field) && x == (a.field->hasDefault ? a.field->defaultReal : 0)) return;
    putReal(streamFor(a.w, a.field, a.type), a.type, x);
    return;
  }
  // Value and default are both narrowed to the field's type, so bits beyond its width cannot make
  // equal values look different.
  v = narrow(a.type, v);
  const uint64_t def = a.type == kEnum ? static_cast<uint64_t>(static_cast<int64_t>(a.env->schema.enumDefault(*a.field)))
                                       : narrow(a.type, a.field->defaultBits);
  if (optionalScalar(a.field) && v == def) return;
  putInteger(streamFor(a.w, a.field, a.type), a.type, v);
}

void writeReal(const WriteArgs& a, double x) {
  const double def = a.field->hasDefault ? a.field->defaultReal : 0;
  // A float field compares as float: two doubles that round to the same float would be written as
  // the same bytes anyway.
  const bool same = a.type == kFloat ? static_cast<float>(x) == static_cast<float>(def) : x == def;
  if (optionalScalar(a.field) && same) return;
  putReal(streamFor(a.w, a.field, a.type), a.type, x);
}

// The integer writers: unknown and non-numeric fields are ignored, with a last error.
void writeNumber(const WriteArgs& a, uint64_t v, const char* what) {
  // Strings, bytes and messages are delimited types, so a number is refused for them as for an
  // unknown name.
  if (!a.field || isDelimited(a.type)) return unknownField(a, what);
  writeInteger(a, v);
}

int l_wmessage_new(lua_State* L) {
  Module* m = enter(L);
  Env* env = checkEnv(L, m, 1);
  const char* type = luaL_checkstring(L, 2);
  const Message* msg = env->schema.message(type);
  if (!msg) {
    env->lastError = "Proto not found";
    // Gives a null light userdata and a last error rather than raising; using the null in a writer
    // call then raises.
    lua_pushlightuserdata(L, nullptr);
    return 1;
  }
  auto w = std::make_unique<Writer>();
  w->type = msg;
  // Being its own root makes the version and tree handling the same for top-level and nested
  // writers.
  w->root = w.get();
  w->token = m->add(kWriterKind, env, w.get());
  const uint64_t t = w->token;
  env->writers.emplace(t, std::move(w));
  pushToken(L, t);
  return 1;
}

int l_wmessage_delete(lua_State* L) {
  Module* m = enter(L);
  const Entry* e = m->find(tokenOf(L, 1));
  // A dead token or a wrong type is ignored, so deleting twice is harmless. A sub-writer's token
  // is not a key in env->writers, so it also does nothing.
  if (e && e->kind == kWriterKind) m->deleteWriter(e->env, tokenOf(L, 1));  // roots only
  return 0;
}

int l_wmessage_integer(lua_State* L) {
  Module* m = enter(L);
  const WriteArgs a = checkWrite(L, m);
  const lua_Integer n = luaL_checkinteger(L, 3);
  // Cuts to 32 bits and sign-extends: 0xffffffff becomes -1 in 64 bits. writeInteger then narrows
  // it to the field's type.
  writeNumber(a, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(n))), "integer");
  return 0;
}

int l_wmessage_real(lua_State* L) {
  Module* m = enter(L);
  const WriteArgs a = checkWrite(L, m);
  const lua_Number x = luaL_checknumber(L, 3);
  // Only float and double fields are accepted here; an integer field gets a last error and no
  // value.
  if (!a.field || !isReal(a.type)) unknownField(a, "real");
  else writeReal(a, x);
  return 0;
}

// False when the field takes no string or the enum has no such name.
bool writeString(const WriteArgs& a, const char* s, size_t len) {
  if (!a.field) return false;
  // An enum is set by the name of its value, and the number found goes through writeInteger with
  // its default check.
  if (a.type == kEnum) {
    const Enum* e = a.env->schema.enumType(a.field->typeName);
    if (!e) return false;
    auto it = e->byName.find(std::string(s, len));
    if (it == e->byName.end()) return false;
    writeInteger(a, static_cast<uint64_t>(static_cast<int64_t>(it->second)));
    return true;
  }
  if (a.type != kString && a.type != kBytes) return false;
  // Equal to the default counts as written: nothing is stored, but the caller must not raise. The
  // length test comes first, as the bytes may contain zeros.
  if (optionalScalar(a.field) && a.field->defaultBytes.size() == len &&
      std::memcmp(a.field->defaultBytes.data(), s, len) == 0)
    return true;
  std::string& out = streamFor(a.w, a.field, a.type);
  // The key is in place already, so the length and the bytes complete the field: "abc" adds 03 61
  // 62 63.
  putVarint(out, len);
  out.append(s, len);
  return true;
}

int l_wmessage_string(lua_State* L) {
  Module* m = enter(L);
  const WriteArgs a = checkWrite(L, m);
  size_t len = 0;
  const char* s = luaL_checklstring(L, 3, &len);
  // Unlike the numeric writers, a string that cannot be stored raises. s belongs to the Lua stack,
  // so it can be used in the message.
  if (!writeString(a, s, len)) return raise(L, "Write string error : %s", s);
  return 0;
}

int l_wmessage_message(lua_State* L) {
  Module* m = enter(L);
  const WriteArgs a = checkWrite(L, m);
  const Message* sub = a.type == kMessage ? a.env->schema.message(a.field->typeName) : nullptr;
  // Both refusals give a null light userdata; only the depth limit sets a last error.
  if (!sub || a.w->depth >= kMaxNesting) {
    if (a.field && sub) a.env->lastError = "Write message error : nested too deeply";
    lua_pushlightuserdata(L, nullptr);
    return 1;
  }
  Writer* root = a.w->root;
  // The root owns sub-writers of every depth, so deleting it frees the whole tree, and the
  // pointers in subs stay valid as the vector grows.
  root->tree.push_back(std::make_unique<Writer>());
  Writer* w = root->tree.back().get();
  w->type = sub;
  w->root = root;
  w->depth = a.w->depth + 1;
  w->token = m->add(kWriterKind, a.env, w);
  // Recorded even if nothing is ever set in it: an empty sub-message is still written with length
  // 0, which shows that it is present.
  a.w->subs.emplace_back(a.field, w);
  root->version++;
  pushToken(L, w->token);
  return 1;
}

int l_wmessage_int32(lua_State* L) {
  Module* m = enter(L);
  const WriteArgs a = checkWrite(L, m);
  if (lua_type(L, 3) != LUA_TLIGHTUSERDATA) return raise(L, "Need a lightuserdata for int32");
  // The upper half is dropped and the value is zero-extended, so 0xffffffff written to a double
  // field becomes 4294967295.0.
  const uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, 3)));
  writeNumber(a, v, "int32");
  return 0;
}

int l_wmessage_int64(lua_State* L) {
  Module* m = enter(L);
  const WriteArgs a = checkWrite(L, m);
  uint64_t v = 0;
  // Tests the exact type, because lua_isstring would also accept a number and use its decimal
  // text.
  if (lua_type(L, 3) == LUA_TSTRING) {
    size_t len = 0;
    const char* s = lua_tolstring(L, 3, &len);
    // The string is the eight little-endian bytes that _rmessage_int64 returns, so a value can be
    // copied from reader to writer without loss.
    if (len != 8) return raise(L, "Need an 8 length string for int64");
    v = little8(s);
  } else if (lua_type(L, 3) == LUA_TLIGHTUSERDATA) {
    v = reinterpret_cast<uintptr_t>(lua_touserdata(L, 3));
  } else {
    return raise(L, "Need an int64 type");
  }
  writeNumber(a, v, "int64");
  return 0;
}

int l_wmessage_int52(lua_State* L) {
  Module* m = enter(L);
  const WriteArgs a = checkWrite(L, m);
  const lua_Number x = luaL_checknumber(L, 3);
  writeNumber(a, static_cast<uint64_t>(toInt64(x)), "int52");
  return 0;
}

int l_wmessage_uint52(lua_State* L) {
  Module* m = enter(L);
  const WriteArgs a = checkWrite(L, m);
  const lua_Number x = luaL_checknumber(L, 3);
  // Checked before the conversion, so a negative number raises instead of turning into a large
  // unsigned one.
  if (x < 0) return raise(L, "negative number : %f passed to unsigned field", x);
  writeNumber(a, toUInt64(x), "uint52");
  return 0;
}

// Writes singular values, then packed blocks, then sub-messages. That is not field-number order,
// but protocol-buffer parsers accept fields in any order.
void assemble(const Writer* w, std::string& out) {
  out.append(w->plain);
  for (const auto& [f, block] : w->packed) {
    putKey(out, f->number, kDelimited);
    putVarint(out, block.size());
    out.append(block);
  }
  std::string sub;
  for (const auto& [f, s] : w->subs) {
    // A sub-message is built first because its length precedes it: three bytes for field 1 come
    // out as 0a 03 and the bytes. The string is reused for its siblings, while deeper levels have
    // their own.
    sub.clear();
    assemble(s, sub);
    putKey(out, f->number, kDelimited);
    putVarint(out, sub.size());
    out.append(sub);
  }
}

// The writer's bytes, assembled again only after a change.
const std::string& bufferOf(Writer* w) {
  // The version is shared by the tree, so a change in a sibling also triggers a rebuild. That
  // costs time but never gives stale bytes.
  if (!w->buffer || w->builtVersion != w->root->version) {
    // The old string is kept, not overwritten, since a script may hold its address.
    if (w->buffer) w->retired.push_back(std::move(w->buffer));
    w->buffer = std::make_unique<std::string>();
    assemble(w, *w->buffer);
    w->builtVersion = w->root->version;
  }
  return *w->buffer;
}

int l_wmessage_buffer(lua_State* L) {
  Module* m = enter(L);
  Writer* w = static_cast<Writer*>(checkHandle(L, m, 1, kWriterKind)->object);
  const std::string& b = bufferOf(w);
  // The address stays valid until the writer is deleted, and later writes do not alter those
  // bytes. The length is returned as well because the data may contain zeros.
  lua_pushlightuserdata(L, const_cast<char*>(b.data()));
  lua_pushinteger(L, static_cast<lua_Integer>(b.size()));
  return 2;
}

int l_wmessage_buffer_string(lua_State* L) {
  Module* m = enter(L);
  Writer* w = static_cast<Writer*>(checkHandle(L, m, 1, kWriterKind)->object);
  const std::string& b = bufferOf(w);
  // Lua makes its own copy, so this result outlives the writer.
  lua_pushlstring(L, b.data(), b.size());
  return 1;
}

// --- patterns ----------------------------------------------------------------------------

bool integralCode(char c) { return c == 'd' || c == 'D' || c == 'b' || c == 'h' || c == 'c'; }

// Parses "@field %c field %c ..."; the last error on failure.
const char* parsePattern(const Schema& s, const Message* msg, const char* format, Pattern& p) {
  // The text must start with "@". "@id %d name %s" then yields the fields id with code d and name
  // with code s.
  if (format[0] != '@') return "Pattern @new use an invalid ctype";
  const char* q = format + 1;
  // Takes the next word and moves q past it; an empty word means the end of the text.
  auto token = [&q](std::string& out) {
    while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r') ++q;
    const char* b = q;
    while (*q && *q != ' ' && *q != '\t' && *q != '\n' && *q != '\r') ++q;
    out.assign(b, q);
    return !out.empty();
  };
  std::string name, code;
  while (token(name)) {
    // A word holds no zero byte, so with size 2 code[1] is a real character. That matters because
    // strchr would match a zero against the end of its list.
    if (!token(code) || code.size() != 2 || code[0] != '%' || !std::strchr("dDFfbhcsa", code[1]))
      return "Pattern @new use an invalid ctype";
    const Field* f = msg->find(name);
    const int type = f ? s.typeOf(*f) : 0;
    if (!f || type == 0 || type == kGroup) return "Pattern @new query none exist field";
    const char c = code[1];
    bool fits;
    // A repeated field takes only %a. String, bytes and message fields take %s, real ones %f or
    // %F, and all other types an integral code.
    if (f->repeated) fits = c == 'a';
    else if (isDelimited(type)) fits = c == 's';
    else if (isReal(type)) fits = c == 'f' || c == 'F';
    else fits = integralCode(c);
    if (!fits) return "Pattern @new ctype check error";
    p.fields.emplace_back(f, c);
  }
  return nullptr;
}

int l_pattern_new(lua_State* L) {
  Module* m = enter(L);
  Env* env = checkEnv(L, m, 1);
  const char* type = luaL_checkstring(L, 2);
  const char* format = luaL_checkstring(L, 3);
  const Message* msg = env->schema.message(type);
  uint64_t t = 0;
  if (!msg) {
    env->lastError = "Pattern new can't find proto";
  } else {
    // The pattern lives in this inner block, so it is freed or handed over before the raise below,
    // which would skip its destructor.
    auto p = std::make_unique<Pattern>();
    p->type = msg;
    if (const char* err = parsePattern(env->schema, msg, format, *p)) {
      env->lastError = err;
    } else {
      // The handle is made only after parsing succeeds, so a failed pattern leaves no entry.
      t = m->add(kPatternKind, env, p.get());
      env->patterns.emplace(t, std::move(p));
    }
  }
  if (!t) return raise(L, "create patten %s (%s) failed", type, format);
  pushToken(L, t);
  return 1;
}

int l_pattern_delete(lua_State* L) {
  Module* m = enter(L);
  const Entry* e = m->find(tokenOf(L, 1));
  if (e && e->kind == kPatternKind) m->deletePattern(e->env, tokenOf(L, 1));
  return 0;
}

// Bytes one value takes on the caller's side: on a 64-bit build "ids" gives 4 + 8 + 16 = 28. Array
// letters, like unknown ones, count 64.
int letterSize(char c) {
  switch (c) {
    case 'b': case 'i': case 'p': return 4;
    case 'r': case 'x': case 'u': case 'd': return 8;
    case 's': case 'm': return static_cast<int>(2 * sizeof(void*));
    default: return 64;
  }
}

int l_pattern_size(lua_State* L) {
  // Called just for its draining of queued collections; the sizes need no module state.
  enter(L);
  size_t n = 0;
  const char* letters = luaL_checklstring(L, 1, &n);
  lua_Integer size = 0;
  for (size_t i = 0; i < n; ++i) size += letterSize(letters[i]);
  lua_pushinteger(L, size);
  return 1;
}

// strchr also matches the terminating zero, so c must not be 0; checkLetters rules that out first.
bool numericLetter(char c) { return std::strchr("iudbpxr", c) != nullptr; }

// Checks the letters against the pattern's fields: as many, each known and of the field's
// kind. Raises otherwise.
void checkLetters(lua_State* L, const Pattern* p, const char* letters, size_t n, const Schema& s) {
  // Letters and fields are paired by position, so the counts must agree before any p->fields[i] is
  // read.
  if (n != p->fields.size())
    raise(L, "pattern of %d fields given %d letters", static_cast<int>(p->fields.size()), static_cast<int>(n));
  for (size_t i = 0; i < n; ++i) {
    const char c = letters[i];
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!std::strchr("iudbpxrsm", lower) || lower == 0) raise(L, "unknown format %c", c);
    const Field* f = p->fields[i].first;
    // An upper-case letter stands for an array, so "I" fits a repeated number and "i" a singular
    // one.
    const bool array = c != lower;
    const bool delimited = isDelimited(s.typeOf(*f));
    // s and m are for string, bytes and message fields, the other letters for numeric ones. Mixing
    // them would read the wrong member of a value later.
    if (array != f->repeated || (lower == 's' || lower == 'm') != delimited || (!delimited && !numericLetter(lower)))
      raise(L, "pattern letter %c does not fit field %s", c, f->name.c_str());
  }
}

// Pack: checks one value of a lower-case letter at stack index idx (raises).
void checkPackValue(lua_State* L, char c, int idx, int arg) {
  switch (c) {
    case 'i': luaL_checkinteger(L, idx); break;
    case 'u': case 'd': case 'r': luaL_checknumber(L, idx); break;
    case 'x': {
      size_t n = 0;
      luaL_checklstring(L, idx, &n);
      // A longer string is accepted; little8 reads its first eight bytes.
      if (n < 8) raise(L, "Need an 8 length string for int64");
      break;
    }
    case 's': luaL_checkstring(L, idx); break;
    case 'm':
      if (lua_type(L, idx) == LUA_TTABLE) {
        lua_rawgeti(L, idx, 1);
        lua_rawgeti(L, idx, 2);
        // A null pointer is allowed only with length 0: {nil, 0} passes and {nil, 5} does not.
        // Both elements are popped before the error is raised.
        const bool ok = (lua_touserdata(L, -2) || lua_tonumber(L, -1) == 0) && lua_isnumber(L, -1) &&
                        lua_tonumber(L, -1) >= 0;
        lua_pop(L, 2);
        if (!ok) luaL_argerror(L, arg, "{pointer, length} expected");
      } else {
        luaL_checkstring(L, idx);
      }
      break;
    default: break;  // b, p take anything
  }
}

// A pack value read back after checking.
struct PackValue {
  // Filled for integral letters; real goes with isReal, and bytes with the letters s and m.
  uint64_t bits = 0;
  double real = 0;
  bool isReal = false;
  Slice bytes;
};

PackValue readPackValue(lua_State* L, char c, int idx) {
  PackValue v;
  switch (c) {
    // Sign-extended from 32 bits, so -1 is 64 set bits as for the int32 writers.
    case 'i': v.bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(lua_tointeger(L, idx)))); break;
    case 'u': v.bits = toUInt64(lua_tonumber(L, idx)); break;
    case 'd': v.bits = static_cast<uint64_t>(toInt64(lua_tonumber(L, idx))); break;
    case 'b': v.bits = lua_toboolean(L, idx) ? 1 : 0; break;
    case 'p':
      // Any other type packs as 0, since checkPackValue lets p through unchecked.
      v.bits = lua_type(L, idx) == LUA_TLIGHTUSERDATA
                   ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, idx)))
                   : 0;
      break;
    case 'x': v.bits = little8(lua_tostring(L, idx)); break;
    case 'r':
      v.isReal = true;
      v.real = lua_tonumber(L, idx);
      break;
    case 's':
      // Points into the Lua string. A number is converted in its slot, so that slot must stay on
      // the stack until the bytes are used.
      v.bytes.p = lua_tolstring(L, idx, &v.bytes.n);
      break;
    case 'm':
      if (lua_type(L, idx) == LUA_TTABLE) {
        lua_rawgeti(L, idx, 1);
        lua_rawgeti(L, idx, 2);
        v.bytes.p = static_cast<const char*>(lua_touserdata(L, -2));
        // A null pointer forces length 0, so later copies never read from it.
        v.bytes.n = v.bytes.p ? static_cast<size_t>(lua_tonumber(L, -1)) : 0;
        lua_pop(L, 2);
      } else {
        v.bytes.p = lua_tolstring(L, idx, &v.bytes.n);
      }
      break;
  }
  return v;
}

// The value after the C-side code's width: %d int32, %h int16, %c int8, %b bool, %f float.
PackValue narrowCode(PackValue v, char code) {
  // An integer becomes a real as a signed value. %f then rounds to float and %F keeps the double.
  if (code == 'f' || code == 'F') {
    if (!v.isReal) v.real = static_cast<double>(static_cast<int64_t>(v.bits));
    v.isReal = true;
    if (code == 'f') v.real = static_cast<float>(v.real);
    return v;
  }
  // Bytes have no width, and %a leaves array elements as they are.
  if (code == 's' || code == 'a') return v;
  int64_t i = v.isReal ? toInt64(v.real) : static_cast<int64_t>(v.bits);
  v.isReal = false;
  switch (code) {
    case 'd': i = static_cast<int32_t>(static_cast<uint32_t>(i)); break;
    // Wraps like a C cast: %h turns 40000 into -25536, and %c turns 200 into -56.
    case 'h': i = static_cast<int16_t>(static_cast<uint16_t>(i)); break;
    case 'c': i = static_cast<int8_t>(static_cast<uint8_t>(i)); break;
    case 'b': i = i != 0; break;
    // %D stays at 64 bits.
    default: break;
  }
  v.bits = static_cast<uint64_t>(i);
  return v;
}

void packOne(std::string& out, const Schema& s, const Field* f, int type, const PackValue& v, bool skipDefault) {
  if (isDelimited(type)) {
    // Length 0 is tested before memcmp, because an empty value may have a null pointer.
    if (skipDefault && f->defaultBytes.size() == v.bytes.n &&
        (v.bytes.n == 0 || std::memcmp(f->defaultBytes.data(), v.bytes.p, v.bytes.n) == 0))
      return;
    putKey(out, f->number, kDelimited);
    putVarint(out, v.bytes.n);
    if (v.bytes.n) out.append(v.bytes.p, v.bytes.n);
    return;
  }
  if (isReal(type)) {
    // Integral letters such as i may fill a real field; their bits are read as signed.
    const double x = v.isReal ? v.real : static_cast<double>(static_cast<int64_t>(v.bits));
    if (skipDefault && x == (f->hasDefault ? f->defaultReal : 0)) return;
    putKey(out, f->number, wireOf(type));
    putReal(out, type, x);
    return;
  }
  // Narrowed before the comparison, so value and default have the same width.
  const uint64_t bits = narrow(type, v.isReal ? static_cast<uint64_t>(toInt64(v.real)) : v.bits);
  const uint64_t def = type == kEnum ? static_cast<uint64_t>(static_cast<int64_t>(s.enumDefault(*f)))
                                     : narrow(type, f->defaultBits);
  if (skipDefault && bits == def) return;
  putKey(out, f->number, wireOf(type));
  putInteger(out, type, bits);
}

// Writes a bare value without a key: packAll puts one key and one length in front of the whole
// block.
void packElementRaw(std::string& out, int type, const PackValue& v) {
  if (isReal(type)) putReal(out, type, v.isReal ? v.real : static_cast<double>(static_cast<int64_t>(v.bits)));
  else putInteger(out, type, v.isReal ? static_cast<uint64_t>(toInt64(v.real)) : v.bits);
}

// Builds the packed bytes into out, in field-number order. Values were checked already.
void packAll(lua_State* L, const Schema& s, const Pattern* p, const char* letters, std::string& out) {
  // Positions are sorted, not fields, because the letter and the stack slot are found by position.
  // Fields numbered 3 and 1 give the order 1, 0. The stable sort keeps a field listed twice in its
  // given order.
  std::vector<size_t> order(p->fields.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [p](size_t a, size_t b) { return p->fields[a].first->number < p->fields[b].first->number; });
  std::string block;
  for (size_t i : order) {
    const Field* f = p->fields[i].first;
    const int type = s.typeOf(*f);
    const char c = letters[i];
    // Values start at slot 4, after the pattern, the letters and the integer argument.
    const int idx = 4 + static_cast<int>(i);
    if (!f->repeated) {
      // The value is cut to the C-side width first and then compared with the default; a required
      // field is written even if equal.
      packOne(out, s, f, type, narrowCode(readPackValue(L, c, idx), p->fields[i].second), !f->required);
      continue;
    }
    const char lower = static_cast<char>(c - 'A' + 'a');
    const int n = static_cast<int>(lua_objlen(L, idx));
    // An empty array writes nothing at all, not an empty block.
    if (n == 0) continue;
    const bool packed = f->packed && packedWire(type) >= 0;
    block.clear();
    for (int k = 1; k <= n; ++k) {
      lua_rawgeti(L, idx, k);
      const PackValue v = readPackValue(L, lower, lua_gettop(L));
      // Unpacked elements carry a key each, and defaults are not skipped, as that would shorten
      // the array.
      if (packed) packElementRaw(block, type, v);
      else packOne(out, s, f, type, v, false);
      // Popped only after the element's bytes are in the output, since v.bytes may point into a
      // string held by this slot alone.
      lua_pop(L, 1);
    }
    if (packed) {
      putKey(out, f->number, kDelimited);
      putVarint(out, block.size());
      out.append(block);
    }
  }
}

int l_pattern_pack(lua_State* L) {
  Module* m = enter(L);
  const Entry* e = checkHandle(L, m, 1, kPatternKind);
  const Pattern* p = static_cast<Pattern*>(e->object);
  const Schema& s = e->env->schema;
  size_t n = 0;
  const char* letters = luaL_checklstring(L, 2, &n);
  // Must be an integer, but its value is not used.
  luaL_checkinteger(L, 3);
  // Every value is checked here, before packAll creates its vector and string: an argument error
  // raised there would jump over their destructors.
  for (size_t i = 0; i < n; ++i) {
    const char c = letters[i];
    const int idx = 4 + static_cast<int>(i);
    if (c >= 'A' && c <= 'Z') {
      if (lua_type(L, idx) != LUA_TTABLE) raise(L, "need table for array type");
      const char lower = static_cast<char>(c - 'A' + 'a');
      if (!std::strchr("iudbpxrsm", lower)) raise(L, "unknown format %c", c);
      // Room for one array element and the two parts of a {pointer, length} pair.
      luaL_checkstack(L, 4, "pattern pack");
      const int len = static_cast<int>(lua_objlen(L, idx));
      for (int k = 1; k <= len; ++k) {
        lua_rawgeti(L, idx, k);
        checkPackValue(L, lower, lua_gettop(L), idx);
        lua_pop(L, 1);
      }
    } else {
      if (!std::strchr("iudbpxrsm", c) || c == 0) raise(L, "unknown format %c", c);
      checkPackValue(L, c, idx, idx);
    }
  }
  // The letters were valid in themselves; this matches them with the pattern's fields, on which
  // packAll's indexing depends.
  checkLetters(L, p, letters, n, s);
  // The output goes to the module's string, so a raise in the push below loses nothing.
  m->scratch.clear();
  packAll(L, s, p, letters, m->scratch);
  lua_pushlstring(L, m->scratch.data(), m->scratch.size());
  return 1;
}

// Unpack: one value of the field for a letter, from the wire or the default (v null).
void pushUnpacked(lua_State* L, const Schema& s, const Field* f, int type, char letter, char code,
                  const RValue* v) {
  if (letter == 's' || letter == 'm') {
    if (letter == 's') {
      if (v) pushSlice(L, v->bytes);
      else lua_pushlstring(L, f->defaultBytes.data(), f->defaultBytes.size());
      return;
    }
    lua_createtable(L, 2, 0);
    // The pair points into the caller's input, not a copy, so it is usable only while that data
    // lives. An absent field gives null and 0, even if it has default bytes.
    lua_pushlightuserdata(L, v ? const_cast<char*>(v->bytes.p) : nullptr);
    lua_rawseti(L, -2, 1);
    lua_pushinteger(L, v ? static_cast<lua_Integer>(v->bytes.n) : 0);
    lua_rawseti(L, -2, 2);
    return;
  }
  const Number n = numberOf(s, *f, type, v);
  PackValue pv;
  pv.isReal = n.isReal;
  pv.real = n.real;
  pv.bits = n.bits;
  // Noted before narrowCode, which makes the result signed for %d, %h and %c.
  const bool wasUnsigned = isUnsigned(type) && !n.isReal;
  // Array elements arrive with code a and keep their full width.
  if (code != 'a') pv = narrowCode(pv, code);
  const int64_t i = pv.isReal ? toInt64(pv.real) : static_cast<int64_t>(pv.bits);
  switch (letter) {
    case 'i': lua_pushinteger(L, static_cast<int32_t>(static_cast<uint32_t>(i))); break;
    case 'u': lua_pushnumber(L, pv.isReal ? static_cast<lua_Number>(toUInt64(pv.real)) : static_cast<lua_Number>(pv.bits)); break;
    case 'd': lua_pushnumber(L, static_cast<lua_Number>(i)); break;
    case 'b': lua_pushboolean(L, pv.isReal ? pv.real != 0 : pv.bits != 0); break;
    case 'p': lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(i)))); break;
    case 'x': pushLittle8(L, static_cast<uint64_t>(i)); break;
    default:  // r
      // A uint64 with all bits set stays about 1.8e19 under %D but is -1 under %d, which has
      // already cut it to a signed 32-bit value.
      lua_pushnumber(L, pv.isReal ? pv.real
                                  : (wasUnsigned && code != 'd' && code != 'h' && code != 'c'
                                         ? static_cast<double>(pv.bits)
                                         : static_cast<double>(static_cast<int64_t>(pv.bits))));
      break;
  }
}

// Pushes the values of one pattern field; false on a field error.
bool unpackField(lua_State* L, const Schema& s, Slice data, const Field* f, char letter, char code) {
  const int type = s.typeOf(*f);
  const bool array = letter >= 'A' && letter <= 'Z';
  const char lower = static_cast<char>(array ? letter - 'A' + 'a' : letter);
  // The table stays below each pushed element, so it is at -2 when lua_rawseti runs.
  if (array) lua_newtable(L);
  RValue last;
  bool found = false;
  Slice in = data;
  WireField wf;
  // Scans the whole input for this one field, so fields may come in any order. The caller has run
  // splits, so nextField needs no check.
  while (in.n > 0) {
    nextField(in, wf);
    if (wf.number != f->number) continue;
    if (wf.wire == kDelimited && f->repeated && !isDelimited(type)) {
      const int w = packedWire(type);
      // May leave the array on the stack; l_pattern_unpack resets it.
      if (!packedSplits(wf.bytes, w)) return false;
      RValue v;
      v.wire = w;
      while (nextPacked(wf.bytes, w, v.bits)) {
        pushUnpacked(L, s, f, type, lower, 'a', &v);
        lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
      }
      continue;
    }
    if ((wf.wire == kDelimited) != isDelimited(type)) return false;
    last.wire = wf.wire;
    last.bits = wf.bits;
    last.bytes = wf.bytes;
    // A singular field is only remembered here and pushed after the loop, so its last occurrence
    // wins and exactly one result is made.
    found = true;
    if (array) {
      pushUnpacked(L, s, f, type, lower, 'a', &last);
      lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    }
  }
  // A null value makes pushUnpacked supply the default, so an absent field still takes its place
  // among the results.
  if (!array) pushUnpacked(L, s, f, type, lower, code, found ? &last : nullptr);
  return true;
}

int l_pattern_unpack(lua_State* L) {
  Module* m = enter(L);
  const Entry* e = checkHandle(L, m, 1, kPatternKind);
  const Pattern* p = static_cast<Pattern*>(e->object);
  Env* env = e->env;
  size_t n = 0;
  const char* letters = luaL_checklstring(L, 2, &n);
  luaL_checkinteger(L, 3);
  const Slice data = checkData(L, 4);
  checkLetters(L, p, letters, n, env->schema);
  if (!splits(data)) {
    env->lastError = "Pattern unpack open context error";
    return 0;
  }
  // Space for one result per letter plus working slots, as Lua does not grow the stack on a push.
  luaL_checkstack(L, static_cast<int>(n) + 8, "too many results");
  const int base = lua_gettop(L);
  for (size_t i = 0; i < n; ++i) {
    if (!unpackField(L, env->schema, data, p->fields[i].first, letters[i], p->fields[i].second)) {
      // Drops the results of earlier fields, so a failure returns nothing rather than a partial
      // list.
      lua_settop(L, base);
      env->lastError = "Pattern unpack field error";
      return 0;
    }
  }
  return static_cast<int>(n);
}

// --- collection helpers ------------------------------------------------------------------

int l_gc(lua_State* L) {
  Module* m = enter(L);
  Env* env = checkEnv(L, m, 1);
  // Allocated before refs is raised, so running out of memory here leaves the count right.
  auto* box = static_cast<GcBox*>(lua_newuserdata(L, sizeof(GcBox)));
  box->module = m;
  // Taken from the token counter but not entered in handles, so no module call accepts it as an
  // object.
  box->gc = m->next++;
  m->refs++;
  m->gcs[box->gc].env = env->token;
  luaL_getmetatable(L, kGcMeta);
  // Attached last: from here on the finaliser may run, and it needs module, gc and the count to be
  // in place.
  lua_setmetatable(L, -2);
  return 1;
}

GcList* gcListOf(lua_State* L, Module* m) {
  // lua_getmetatable pushes nothing when it fails, so this early return leaves the stack as it
  // was.
  if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1)) return nullptr;
  luaL_getmetatable(L, kGcMeta);
  // Comparing metatables proves that the userdata is a GcBox before it is cast to one.
  const bool ours = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  if (!ours) return nullptr;
  auto it = m->gcs.find(static_cast<GcBox*>(lua_touserdata(L, 1))->gc);
  return it == m->gcs.end() ? nullptr : &it->second;
}

int l_add_handle(lua_State* L) {
  Module* m = enter(L);
  if (GcList* list = gcListOf(L, m)) {
    const uint64_t t = tokenOf(L, 2);
    // The token is stored unchecked; collect looks at its kind and environment when the box goes.
    // A first argument that is no _gc box is ignored.
    if (t) list->tokens.push_back(t);
  }
  return 0;
}

// _add_pattern and _add_rmessage share one function, because an object's kind is looked up at
// collection.
const luaL_Reg kFunctions[] = {
    {"_env_new", l_env_new},
    {"_env_delete", l_env_delete},
    {"_env_register", l_env_register},
    {"_env_type", l_env_type},
    {"_env_enum_id", l_env_enum_id},
    {"_last_error", l_last_error},
    {"_decode", l_decode},
    {"_rmessage_new", l_rmessage_new},
    {"_rmessage_delete", l_rmessage_delete},
    {"_rmessage_integer", l_rmessage_integer},
    {"_rmessage_int32", l_rmessage_int32},
    {"_rmessage_int64", l_rmessage_int64},
    {"_rmessage_int52", l_rmessage_int52},
    {"_rmessage_uint52", l_rmessage_uint52},
    {"_rmessage_real", l_rmessage_real},
    {"_rmessage_string", l_rmessage_string},
    {"_rmessage_message", l_rmessage_message},
    {"_rmessage_size", l_rmessage_size},
    {"_rmessage_nextkey", l_rmessage_nextkey},
    {"_wmessage_new", l_wmessage_new},
    {"_wmessage_delete", l_wmessage_delete},
    {"_wmessage_integer", l_wmessage_integer},
    {"_wmessage_real", l_wmessage_real},
    {"_wmessage_string", l_wmessage_string},
    {"_wmessage_message", l_wmessage_message},
    {"_wmessage_int32", l_wmessage_int32},
    {"_wmessage_int64", l_wmessage_int64},
    {"_wmessage_int52", l_wmessage_int52},
    {"_wmessage_uint52", l_wmessage_uint52},
    {"_wmessage_buffer", l_wmessage_buffer},
    {"_wmessage_buffer_string", l_wmessage_buffer_string},
    {"_pattern_new", l_pattern_new},
    {"_pattern_delete", l_pattern_delete},
    {"_pattern_size", l_pattern_size},
    {"_pattern_pack", l_pattern_pack},
    {"_pattern_unpack", l_pattern_unpack},
    {"_gc", l_gc},
    {"_add_pattern", l_add_handle},
    {"_add_rmessage", l_add_handle},
    {nullptr, nullptr},
};

}  // namespace

void addFunctions(lua_State* L, int table) {
  // Made absolute before anything is pushed: with 3 values on the stack, -1 becomes 3.
  if (table < 0) table = lua_gettop(L) + table + 1;
  if (luaL_newmetatable(L, kGcMeta)) {
    lua_pushcfunction(L, gcBoxGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);
  // One module state per interpreter, made on the first open.
  lua_getfield(L, LUA_REGISTRYINDEX, kModuleKey);
  // Later opens reuse the box found in the registry, so handles made through one module table work
  // through another.
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    auto* box = static_cast<ModuleBox*>(lua_newuserdata(L, sizeof(ModuleBox)));
    box->module = new Module();
    if (luaL_newmetatable(L, kModuleMeta)) {
      lua_pushcfunction(L, moduleGc);
      lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    // One copy goes to the registry and keeps the module alive until the state closes; the other
    // stays as the source of the upvalues below.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kModuleKey);
  }
  for (const luaL_Reg* f = kFunctions; f->name; ++f) {
    lua_pushvalue(L, -1);
    // Each closure gets the box as upvalue 1, where enter looks for it.
    lua_pushcclosure(L, f->func, 1);
    lua_setfield(L, table, f->name);
  }
  lua_pop(L, 1);
}

}  // namespace pbc
