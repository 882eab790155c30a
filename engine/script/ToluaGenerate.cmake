# kivo_tolua_generate(<out.cpp> PKG <package.pkg> NAME <module> [OPTIONS ...] [DEPENDS files...])
# Runs the tolua++ generator on a package at build time and rewrites its output so that
#  - "LUA_FUNCTION" arguments are checked as script functions and become handler references,
#  - engine objects are pushed as tracked proxies,
#  - points, sizes, rectangles and colours are returned as copies the script owns,
#  - the null-self check runs before any argument is converted (no handler reference is
#    issued, and no C++ object is alive, when it raises),
#  - a member renamed for scripts names its script name in the invalid-self error,
#  - user-object checks accept metatables they have accepted before by a pointer compare,
#    and the common number and pointer reads are inline (failures still take tolua++'s own
#    checks, so every error text is the binding's),
#  - each argument is asked of the interpreter once: what a check read on its fast path is
#    kept for the conversion that follows (engine::ArgReads),
#  - once the module is open, classes without properties find methods by table lookup
#    (engine::bindingModuleOpened).
function(kivo_tolua_generate out)
  set(KIVO_TOLUA_POSTPROCESS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ToluaPostProcess.cmake)
  cmake_parse_arguments(G "" "PKG;NAME" "OPTIONS;DEPENDS" ${ARGN})
  get_filename_component(pkg_dir ${G_PKG} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${TOLUA_EXECUTABLE} ${G_OPTIONS} -n ${G_NAME} -o ${out}.raw ${G_PKG}
    COMMAND ${CMAKE_COMMAND} -DIN=${out}.raw -DOUT=${out} -P ${KIVO_TOLUA_POSTPROCESS}
    DEPENDS ${G_PKG} ${G_DEPENDS} ${KIVO_TOLUA_POSTPROCESS}
    WORKING_DIRECTORY ${pkg_dir}
    COMMENT "Generating script binding ${G_NAME}"
    VERBATIM)
endfunction()

# kivo_tolua_bundle(<out.cpp> NAME <module> PKGS <a.pkg>...): one module of several class
# packages (as a test or benchmark needs a few classes without the whole script API).
function(kivo_tolua_bundle out)
  cmake_parse_arguments(B "" "NAME" "PKGS" ${ARGN})
  set(master "$#include \"engine/script/BindingSupport.h\"\n")
  foreach(p IN LISTS B_PKGS)
    string(APPEND master "$pfile \"${p}\"\n")
  endforeach()
  string(APPEND master "$using namespace engine;\n")
  set(master_pkg ${CMAKE_CURRENT_BINARY_DIR}/${B_NAME}.pkg)
  file(WRITE ${master_pkg}.in "${master}")
  configure_file(${master_pkg}.in ${master_pkg} COPYONLY)
  kivo_tolua_generate(${out} PKG ${master_pkg} NAME ${B_NAME} OPTIONS -D DEPENDS ${B_PKGS})
endfunction()
