# cmake -DIN=raw.cpp -DOUT=out.cpp -P ToluaPostProcess.cmake (see ToluaGenerate.cmake)
file(READ ${IN} src)

string(REPLACE "#include \"tolua++.h\"\n"
  "#include \"tolua++.h\"\n#include \"engine/script/BindingSupport.h\"\n" src "${src}")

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


# A script-function argument in a form the rewrite does not know would be read as a user
# object: stop the build instead.
foreach(leftover "tolua_isusertype\\(tolua_S,[0-9]+,\"LUA_FUNCTION\"" "\\(LUA_FUNCTION\\*\\)")
  string(REGEX MATCH "[^\n]*${leftover}[^\n]*" hit "${src}")
  if(hit)
    message(FATAL_ERROR "${IN}: unsupported LUA_FUNCTION use: ${hit}")
  endif()
endforeach()

file(WRITE ${OUT} "${src}")
