# Fuzz targets: fuzz/<name>_fuzz.cpp, one per reader. With CORVALE_FUZZ (a clang
# build, see scripts/fuzz) each becomes the libFuzzer program <name>_fuzz. In a
# normal build with tests each becomes <name>_replay, built with
# fuzz/replay_main.cpp, and the unit test Fuzz.<name> replays the target's seeds
# and every input kept under fuzz/regress/<name>/ under the build's sanitizers.
#
# Seeds: fuzz/seeds/<name>/ (small files kept in the tree) and files of the
# generated data, copied into ${CMAKE_BINARY_DIR}/fuzz-seeds/<name>/ when the data
# is made (behind a selector byte for targets whose first byte picks the file).

file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
set(fuzz_seed_out ${CMAKE_BINARY_DIR}/fuzz-seeds)

# TARGET:SELECTOR:MEMBER, SELECTOR "-" for none (the selectors are the targets' own).
set(fuzz_generated_seeds
  scanf:-:ridevazava/lighting scanf:-:ridevazava/tileinfo scanf:-:objects/haybale.shp
  scanf:-:sounds/engine50.table
  png:-:colors/white.png png:-:ridevazava/flagger-lap0.png png:-:objects/banner.png png:-:ridevazava/map.png
  png:-:rider_head.png
  picture:-:roost.png
  model:-:objects/haybale.tq model:-:objects/banner.tq model:-:startgate.tq model:-:rider_plate.tq
  model:-:125sx_side_plates.tq
  shape:-:front_wheel.shp shape:-:generic_rider.shp shape:-:objects/banner.shp shape:-:startgate.shp
  terrain:5:ridevazava/tileinfo terrain:8:ridevazava/decals
  track:0:ridevazava/billboards track:1:ridevazava/statues track:2:ridevazava/timing_gates
  track:3:ridevazava/lighting track:4:ridevazava/cameras track:5:ridevazava/flaggers
  sound:0:sounds/engine450f.table sound:0:sounds/engine50.table sound:1:default450f.braap
  sound:1:default50.braap
  font:-:numbers.png font:-:numbers-condensed.png
  series:-:championship.series)

if(CORVALE_TESTS AND NOT CORVALE_FUZZ)
  enable_testing()
endif()
if(CORVALE_FUZZ OR CORVALE_TESTS)
  add_executable(fuzz_seed ${CMAKE_SOURCE_DIR}/fuzz/seed_tool.cpp)
  add_custom_command(
    OUTPUT ${fuzz_seed_out}/stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${fuzz_seed_out}
    COMMAND fuzz_seed ${fuzz_seed_out} ${data_members} ${fuzz_generated_seeds}
    COMMAND ${CMAKE_COMMAND} -E touch ${fuzz_seed_out}/stamp
    # The data's own rule belongs to corvale_data: naming its output here would
    # run it twice at once. The data changes only with its generator.
    DEPENDS fuzz_seed datagen
    COMMENT "Copying the fuzz seeds from the generated data"
    VERBATIM)
  add_custom_target(fuzz_seeds ALL DEPENDS ${fuzz_seed_out}/stamp)
  add_dependencies(fuzz_seeds corvale_data)
endif()

foreach(src ${fuzz_sources})
  get_filename_component(file ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${file})
  set(extra)
  # The ride program's script reader lives with the program.
  if(name STREQUAL "ride_script")
    set(extra ${CMAKE_SOURCE_DIR}/tools/ride/script.cpp)
  endif()
  if(CORVALE_FUZZ)
    set(exe ${name}_fuzz)
    add_executable(${exe} ${src} ${CMAKE_SOURCE_DIR}/fuzz/fuzz.cpp ${extra})
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  elseif(CORVALE_TESTS)
    set(exe ${name}_replay)
    add_executable(${exe} ${src} ${CMAKE_SOURCE_DIR}/fuzz/fuzz.cpp ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp ${extra})
    add_test(NAME Fuzz.${name}
      COMMAND ${exe} ${fuzz_seed_out}/${name} ${CMAKE_SOURCE_DIR}/fuzz/seeds/${name}
              ${CMAKE_SOURCE_DIR}/fuzz/regress/${name})
    set_tests_properties(Fuzz.${name} PROPERTIES LABELS unit TIMEOUT 600
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
  else()
    continue()
  endif()
  target_link_libraries(${exe} PRIVATE corvale_core)
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${exe} PRIVATE CORVALE_DATA_DIR="${CORVALE_DATA_DIR}")
  add_dependencies(${exe} fuzz_seeds)
endforeach()
