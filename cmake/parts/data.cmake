# The default data set, made at build time: tools/datagen writes the data files,
# tools/zqa_pack packs them into ${CMAKE_BINARY_DIR}/data/zzzz.zqa (the data
# folder), and tools/data_digest puts the RIPEMD-160 of the archive's first MiB
# into generated/game_data_digest.h, which the program compiles in as the digest
# its start-up check expects; it also puts the RIPEMD-160 of the seven fixed
# collision shapes, one after another, into generated/fixed_files_digest.h, the
# digest the network client's fixed-file check expects. Nothing of it is typed
# in by hand, and every run gives the same bytes.
#
# These three tools are built from their own sources, without corvale_core: the
# library compiles in the digest of the data they make, so linking them with it
# would be a cycle. A data part that needs a library adds it to datagen here.

set(CORVALE_DATA_DIR ${CMAKE_BINARY_DIR}/data)
set(data_members ${CMAKE_BINARY_DIR}/data-members)
set(data_archive ${CORVALE_DATA_DIR}/zzzz.zqa)
set(data_digest_header ${CMAKE_BINARY_DIR}/generated/game_data_digest.h)
set(fixed_digest_header ${CMAKE_BINARY_DIR}/generated/fixed_files_digest.h)
# The fixed files in the order the check reads them.
set(fixed_files)
foreach(name generic_frame generic_fork_upper generic_fork_lower generic_swingarm front_wheel rear_wheel generic_rider)
  list(APPEND fixed_files ${data_members}/${name}.shp)
endforeach()

file(GLOB datagen_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/datagen/*.cpp)
# The bikes' models are made from the bike table itself.
add_executable(datagen ${datagen_sources} ${CMAKE_SOURCE_DIR}/sim/bike.cpp)
target_include_directories(datagen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(datagen PRIVATE ZLIB::ZLIB PkgConfig::FREETYPE)
# The fonts are rasterised from DejaVu Sans (Debian's fonts-dejavu-core).
find_file(CORVALE_FONT_REGULAR DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED)
find_file(CORVALE_FONT_BOLD DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED)
target_compile_definitions(datagen PRIVATE CORVALE_FONT_REGULAR="${CORVALE_FONT_REGULAR}"
                                           CORVALE_FONT_BOLD="${CORVALE_FONT_BOLD}")

file(GLOB zqa_pack_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/zqa_pack/*.cpp)
add_executable(zqa_pack ${zqa_pack_sources})

add_executable(data_digest ${CMAKE_SOURCE_DIR}/tools/data_digest/main.cpp ${CMAKE_SOURCE_DIR}/resources/rmd160.cpp)
target_include_directories(data_digest PRIVATE ${CMAKE_SOURCE_DIR})

# The members folder is made afresh on every run, so a file a data part no longer
# makes cannot linger in the archive.
add_custom_command(
  OUTPUT ${data_archive}
  BYPRODUCTS ${data_digest_header} ${fixed_digest_header}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${data_members}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVALE_DATA_DIR}
  COMMAND datagen ${data_members}
  COMMAND zqa_pack ${data_members} ${data_archive}
  COMMAND data_digest ${data_archive} ${data_digest_header}
  COMMAND data_digest --fixed ${fixed_digest_header} ${fixed_files}
  DEPENDS datagen zqa_pack data_digest
  COMMENT "Generating the default data"
  VERBATIM)
add_custom_target(corvale_data ALL DEPENDS ${data_archive})
# The file layer and the network client include the generated digests.
add_dependencies(corvale_resources corvale_data)
add_dependencies(corvale_net corvale_data)
