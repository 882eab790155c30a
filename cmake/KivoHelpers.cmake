# kivo_module(<target> [RECURSIVE] [SOURCES extra...] [DEPS targets...])
# One folder, one static library of every .cpp/.c in it (and below it when RECURSIVE).
# Headers are included from the source root: #include "net/CNetMsg.h".
function(kivo_module target)
  cmake_parse_arguments(M "RECURSIVE" "" "SOURCES;DEPS" ${ARGN})
  if(M_RECURSIVE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  if(NOT srcs AND NOT M_SOURCES)
    return()  # a layer with no code yet
  endif()
  # Layers not built yet are skipped, so folders can fill in any order.
  set(deps "")
  foreach(d IN LISTS M_DEPS)
    if(d MATCHES "^kivo_" AND NOT TARGET ${d})
      continue()
    endif()
    list(APPEND deps ${d})
  endforeach()
  add_library(${target} STATIC ${srcs} ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  target_link_libraries(${target} PUBLIC ${deps} Threads::Threads)
endfunction()

# kivo_add_test(<name> SOURCES files... [LIBS targets...] [LABELS labels...] [DATA_DIR dir])
# A GoogleTest program under tests/; each TEST becomes one CTest test.
# Label "threaded" marks tests that also run under ThreadSanitizer.
function(kivo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    KIVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KIVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KIVO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    KIVO_TEST_FONT="${KIVO_TEST_FONT}")
  if("threaded" IN_LIST T_LABELS)
    if(NOT TARGET kivo_threaded_tests)
      add_custom_target(kivo_threaded_tests)
    endif()
    add_dependencies(kivo_threaded_tests ${name})
  endif()
  set(props TIMEOUT 120)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# kivo_add_bench(<name> SOURCES files... [LIBS targets...])
function(kivo_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})  # bench/BenchSupport.h
  target_compile_definitions(${name} PRIVATE KIVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KIVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# kivo_add_fuzzer(<name> SOURCES files... [LIBS targets...]): libFuzzer with ASan+UBSan.
function(kivo_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()

# kivo_add_subfolders(): adds every folder below the current one that holds a CMakeLists.txt
# (those folders never add subfolders themselves); data/ folders are skipped.
function(kivo_add_subfolders)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir ${list_file} DIRECTORY)
    if(dir MATCHES "(^|/)data(/|$)")
      continue()
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()
include(KivoAnimFixture)
