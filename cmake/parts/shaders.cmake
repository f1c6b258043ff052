# The GLSL sources of render/shaders/ become byte arrays in the generated header
# shader_sources.h ("name.vert" -> shader_source_name_vert), so the program
# carries its shaders and needs no files at run time. Run with -P, this same file
# writes the header.
if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB sources ${SHADER_DIR}/*.vert ${SHADER_DIR}/*.frag)
  list(SORT sources)
  set(text "// Generated from render/shaders/ by cmake/parts/shaders.cmake; do not edit.\n#pragma once\n\n")
  foreach(src ${sources})
    get_filename_component(file_name ${src} NAME)
    string(REPLACE "." "_" symbol ${file_name})
    file(READ ${src} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND text "static const char shader_source_${symbol}[] = {${bytes}0};\n")
  endforeach()
  file(WRITE ${SHADER_OUT} "${text}")
  return()
endif()

file(GLOB shader_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/render/shaders/*.vert
     ${CMAKE_SOURCE_DIR}/render/shaders/*.frag)
set(shader_header ${CMAKE_BINARY_DIR}/generated/shader_sources.h)
add_custom_command(
  OUTPUT ${shader_header}
  COMMAND ${CMAKE_COMMAND} -DSHADER_DIR=${CMAKE_SOURCE_DIR}/render/shaders -DSHADER_OUT=${shader_header}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${shader_files} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Building the GLSL sources into shader_sources.h")
add_custom_target(corvale_shader_sources DEPENDS ${shader_header})
add_dependencies(corvale_render corvale_shader_sources)
