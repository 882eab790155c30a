# Animation fixtures compiled at build time by kivo-anim (tools/anim) from readable sources.
#
# kivo_anim_fixture(<target> TYPE <index|anim|frames> SOURCE <file.txt> OUTPUT <file>)
#   Compiles the protobuf text format SOURCE (relative to the current source folder) into the
#   binary OUTPUT (relative to the current binary folder, or absolute) before <target> builds.
# kivo_anim_atlas(<target> PICTURES <dir> PNG <atlas.png> FRAMES <file> [TEXTURE <name>]
#                 [PADDING <n>] [MAX_SIZE <n>] [ROTATE] [TEXT])
#   Packs the PNGs of PICTURES into the atlas PNG and its frame list (binary, or text format with
#   TEXT); TEXTURE is the atlas name stored in the frame list (default: the PNG's file name).
# Both must be called in the folder that defines <target>.
function(_kivo_anim_output var path)
  if(IS_ABSOLUTE ${path})
    set(${var} ${path} PARENT_SCOPE)
  else()
    set(${var} ${CMAKE_CURRENT_BINARY_DIR}/${path} PARENT_SCOPE)
  endif()
endfunction()

function(kivo_anim_fixture target)
  cmake_parse_arguments(F "" "TYPE;SOURCE;OUTPUT" "" ${ARGN})
  get_filename_component(src ${F_SOURCE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  _kivo_anim_output(out ${F_OUTPUT})
  add_custom_command(
    OUTPUT ${out}
    COMMAND $<TARGET_FILE:kivo-anim> compile ${F_TYPE} ${src} ${out}
    DEPENDS ${src} kivo-anim
    COMMENT "kivo-anim compile ${F_TYPE} ${F_SOURCE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

function(kivo_anim_atlas target)
  cmake_parse_arguments(A "ROTATE;TEXT" "PICTURES;PNG;FRAMES;TEXTURE;PADDING;MAX_SIZE" "" ${ARGN})
  get_filename_component(dir ${A_PICTURES} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  _kivo_anim_output(png ${A_PNG})
  _kivo_anim_output(frames ${A_FRAMES})
  set(opts "")
  if(A_ROTATE)
    list(APPEND opts --rotate)
  endif()
  if(A_TEXT)
    list(APPEND opts --text)
  endif()
  if(DEFINED A_PADDING)
    list(APPEND opts --padding ${A_PADDING})
  endif()
  if(DEFINED A_MAX_SIZE)
    list(APPEND opts --max-size ${A_MAX_SIZE})
  endif()
  if(A_TEXTURE)
    list(APPEND opts --texture ${A_TEXTURE})
  endif()
  file(GLOB pictures CONFIGURE_DEPENDS ${dir}/*.png)
  add_custom_command(
    OUTPUT ${png} ${frames}
    COMMAND $<TARGET_FILE:kivo-anim> atlas ${opts} ${dir} ${png} ${frames}
    DEPENDS ${pictures} kivo-anim
    COMMENT "kivo-anim atlas ${A_PICTURES}"
    VERBATIM)
  target_sources(${target} PRIVATE ${png} ${frames})
endfunction()
