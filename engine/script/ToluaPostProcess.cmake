# cmake -DIN=raw.cpp -DOUT=out.cpp -P ToluaPostProcess.cmake (see ToluaGenerate.cmake)
file(READ ${IN} src)

string(REPLACE "#include \"tolua++.h\"\n"
  "#include \"tolua++.h\"\n#include \"engine/script/BindingSupport.h\"\n\
// One accepted-metatable cache per type check in this file (see engine::isUserType).\n\
namespace { template <int> struct KivoCheckSite { static engine::TypeCheckCache cache; };\n\
template <int N> engine::TypeCheckCache KivoCheckSite<N>::cache;\n\
// Functions with checks declare their own kivo_args (engine::ArgReads); the rest see this one.\n\
[[maybe_unused]] const engine::NoArgReads kivo_args{}; }\n" src "${src}")

# A member renamed for scripts ("native @ scriptName") reports the name scripts call it by in
# its invalid-self error too, as it already does in its argument error.
string(REGEX MATCHALL "tolua_function\\(tolua_S,\"[^\"]+\",[A-Za-z0-9_]+\\)" registrations "${src}")
foreach(r IN LISTS registrations)
  string(REGEX MATCH "tolua_function\\(tolua_S,\"([^\"]+)\",([A-Za-z0-9_]+)\\)" _ "${r}")
  set("script_name_${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}")
endforeach()
string(REGEX MATCHALL "/\\* method: [A-Za-z_][A-Za-z0-9_]* of class  [^\n]*\n#ifndef TOLUA_DISABLE_[A-Za-z0-9_]+\n"
  method_heads "${src}")
foreach(h IN LISTS method_heads)
  string(REGEX MATCH "method: ([A-Za-z0-9_]+) of class  [^\n]*\n#ifndef TOLUA_DISABLE_([A-Za-z0-9_]+)" _ "${h}")
  set(native "${CMAKE_MATCH_1}")
  set(cfunc "${CMAKE_MATCH_2}")
  set(script "${script_name_${cfunc}}")
  if(script AND NOT script STREQUAL native)
    string(FIND "${src}" "static int ${cfunc}(lua_State* tolua_S)\n" begin)
    if(begin GREATER -1)
      string(SUBSTRING "${src}" ${begin} -1 rest)
      string(FIND "${rest}" "\n}\n" length)
      string(SUBSTRING "${rest}" 0 ${length} body)
      string(REPLACE "invalid 'self' in function '${native}'" "invalid 'self' in function '${script}'" fixed "${body}")
      string(REPLACE "${body}" "${fixed}" src "${src}")
    endif()
  endif()
endforeach()

# The module opener with C linkage, so the interpreter's C loader can find it by name.
string(REPLACE " TOLUA_API int luaopen_" " extern \"C\" int luaopen_" src "${src}")

# Script-function arguments.
string(REGEX REPLACE
  "\\(tolua_isvaluenil\\(tolua_S,([0-9]+),&tolua_err\\) \\|\\| !tolua_isusertype\\(tolua_S,[0-9]+,\"LUA_FUNCTION\",([01]),&tolua_err\\)\\)"
  "!kivo_tolua_isfunction(tolua_S,\\1,\"LUA_FUNCTION\",\\2,&tolua_err)" src "${src}")
string(REGEX REPLACE
  "\\*\\(\\(LUA_FUNCTION\\*\\)  tolua_tousertype\\(tolua_S,([0-9]+),(0|\\(void\\*\\)&\\(const LUA_FUNCTION\\)0)\\)\\)"
  "kivo_tolua_ref_function(tolua_S,\\1,0)" src "${src}")
string(REPLACE " tolua_usertype(tolua_S,\"LUA_FUNCTION\");\n" "" src "${src}")

# Null-self check first.
string(REGEX REPLACE
  "(\n  [^\n]* self = [^\n]*tolua_tousertype\\(tolua_S,1,0\\);\n)((  [^\n]*\n)+)(#ifndef TOLUA_RELEASE\n  if \\(!self\\) tolua_error\\([^\n]*\n#endif\n)"
  "\\1\\4\\2" src "${src}")

# Numbers read as native numbers without the undefined out-of-range conversion.
string(REGEX REPLACE
  "\\(([A-Za-z_][A-Za-z0-9_: ]*)\\)  tolua_tonumber\\(tolua_S,"
  "engine::toNumberArg<\\1>(tolua_S," src "${src}")

# Value types: copies, never pointers into a native object.
set(value_types "Point|Size|Rect|Color3B|Color4B|Color4F")
string(REGEX REPLACE
  "tolua_pushusertype\\(tolua_S,\\(void\\*\\)&([^,]+),\"(const )?(${value_types})\"\\)"
  "engine::pushValueCopy(tolua_S,\\1,\"\\3\")" src "${src}")

# Object pointers: tracked proxies for engine objects.
string(REGEX REPLACE
  "tolua_pushusertype\\(tolua_S,\\(void\\*\\)([^&][^,]*),\"([^\"]+)\"\\)"
  "engine::pushUserType(tolua_S,\\1,\"\\2\")" src "${src}")


# User-object checks accept a metatable seen accepted before by a pointer compare and fall
# back to the binding's own check (and its error) otherwise.
string(REGEX REPLACE
  "tolua_isusertype\\(tolua_S,([0-9]+),(\"[^\"]+\"),([01]),&tolua_err\\)"
  "engine::isUserType(tolua_S,\\1,\\2,\\3,&tolua_err,KivoCheckSite<__COUNTER__>::cache)" src "${src}")

string(REGEX REPLACE "engine::toNumberArg<([^>]+)>\\(tolua_S,([0-9]+),0\\)"
  "engine::toNumberArg0<\\1>(tolua_S,\\2)" src "${src}")
string(REGEX REPLACE "tolua_isnumber\\(tolua_S,([0-9]+),([01]),&tolua_err\\)"
  "engine::isNumberArg(tolua_S,\\1,\\2,&tolua_err)" src "${src}")
string(REGEX REPLACE "tolua_isnoobj\\(tolua_S,([0-9]+),&tolua_err\\)"
  "engine::isNoObject(tolua_S,\\1,&tolua_err)" src "${src}")
string(REGEX REPLACE "tolua_tousertype\\(tolua_S,([0-9]+),0\\)"
  "engine::toUserType(tolua_S,\\1,0)" src "${src}")

# Each argument is asked of the interpreter once: the checks keep what they read in the
# function's kivo_args and the reads after them take it from there (engine::ArgReads).
string(REGEX REPLACE "\n( +)tolua_Error tolua_err;\n"
  "\n\\1tolua_Error tolua_err;\n\\1engine::ArgReads kivo_args;\n" src "${src}")
string(REGEX REPLACE "(engine::isUserType\\(tolua_S,[0-9]+,\"[^\"]+\",[01],&tolua_err,KivoCheckSite<__COUNTER__>::cache)\\)"
  "\\1,kivo_args)" src "${src}")
string(REGEX REPLACE "(engine::isNumberArg\\(tolua_S,[0-9]+,[01],&tolua_err)\\)"
  "\\1,kivo_args)" src "${src}")
string(REGEX REPLACE "(engine::toNumberArg0?<[^>]+>\\(tolua_S,[0-9]+(,[^,()]+)?)\\)"
  "\\1,kivo_args)" src "${src}")
string(REGEX REPLACE "(engine::toUserType\\(tolua_S,[0-9]+,0)\\)"
  "\\1,kivo_args)" src "${src}")

# Once a module is open: method lookup by plain tables where a class allows it (see
# engine::bindingModuleOpened).
string(REPLACE " tolua_endmodule(tolua_S);\n return 1;\n}\n"
  " tolua_endmodule(tolua_S);\n engine::bindingModuleOpened(tolua_S);\n return 1;\n}\n" src "${src}")

# A script-function argument in a form the rewrite does not know would be read as a user
# object: stop the build instead.
foreach(leftover "[iI]s[uU]ser[tT]ype\\(tolua_S,[0-9]+,\"LUA_FUNCTION\"" "\\(LUA_FUNCTION\\*\\)")
  string(REGEX MATCH "[^\n]*${leftover}[^\n]*" hit "${src}")
  if(hit)
    message(FATAL_ERROR "${IN}: unsupported LUA_FUNCTION use: ${hit}")
  endif()
endforeach()

file(WRITE ${OUT} "${src}")
