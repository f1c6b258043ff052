# Every part of the program is one folder; each folder is an OBJECT library of all
# its .cpp files, and corvale_core gathers them into one static library. The
# floors the folders stand on, and so what each may include, are in
# scripts/check-layers.
set(CORVALE_PARTS platform resources game terrain track sim render shell robots net editor)

set(core_objects)
foreach(part ${CORVALE_PARTS})
  file(GLOB part_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${part}/*.cpp)
  # shell/main.cpp is the program's entry point, not part of the library.
  list(FILTER part_sources EXCLUDE REGEX "/shell/main\\.cpp$")
  if(part_sources)
    add_library(corvale_${part} OBJECT ${part_sources})
    target_include_directories(corvale_${part} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(corvale_${part} PUBLIC PkgConfig::SDL2 PkgConfig::OPENAL PkgConfig::ODE PkgConfig::FREETYPE
      X11::X11)
    list(APPEND core_objects $<TARGET_OBJECTS:corvale_${part}>)
  endif()
endforeach()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
add_library(corvale_core STATIC ${core_objects} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
set(core_libraries
  PkgConfig::SDL2 PkgConfig::OPENAL PkgConfig::ODE PkgConfig::FREETYPE
  OpenGL::GL PNG::PNG ZLIB::ZLIB X11::X11 Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(corvale_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(corvale_core PUBLIC ${core_libraries})

# The tests link the same objects as one shared library: some two hundred test
# programs each holding a static copy of the whole program came to over 5 GB in
# a sanitizer build.
if(CORVALE_TESTS)
  add_library(corvale_core_shared SHARED ${core_objects} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(corvale_core_shared PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(corvale_core_shared PUBLIC ${core_libraries})
endif()

# Build-time parts that later folders add (generated sources, the default data).
file(GLOB extra_cmake CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/parts/*.cmake)
foreach(f ${extra_cmake})
  include(${f})
endforeach()

if(EXISTS ${CMAKE_SOURCE_DIR}/shell/main.cpp)
  add_executable(corvale ${CMAKE_SOURCE_DIR}/shell/main.cpp)
  target_link_libraries(corvale PRIVATE corvale_core)
endif()

# tools/<name>/*.cpp: one program per folder, unless a build part in cmake/parts
# already defined it (the data tools, which must not link corvale_core).
file(GLOB tool_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*)
foreach(dir ${tool_dirs})
  get_filename_component(tool ${dir} NAME)
  if(IS_DIRECTORY ${dir} AND NOT TARGET ${tool})
    file(GLOB tool_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(tool_sources)
      add_executable(${tool} ${tool_sources})
      target_link_libraries(${tool} PRIVATE corvale_core)
    endif()
  endif()
endforeach()

if(CORVALE_TESTS)
  enable_testing()
  include(GoogleTest)
  find_package(GTest REQUIRED)
  # tests/<part>/<name>_test.cpp: one executable per file, every test case in its
  # own process (so global state starts fresh). The label comes from the name:
  # *_gl_test (needs a GL context), *_scenario_test, *_e2e_test, else unit.
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB test_support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  if(test_support)
    add_library(corvale_test_support STATIC ${test_support})
    target_link_libraries(corvale_test_support PUBLIC corvale_core_shared GTest::gtest)
    target_include_directories(corvale_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(corvale_test_support PRIVATE
      CORVALE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CORVALE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  endif()
  set(CORVALE_REAL_TIME_TESTS waveout_test dsound_test audio_test)
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    set(label unit)
    if(name MATCHES "_gl_test$")
      set(label gl)
    elseif(name MATCHES "_scenario_test$")
      set(label scenario)
    elseif(name MATCHES "_e2e_test$")
      set(label e2e)
    endif()
    # tests/startup/hooks.cpp fills the hook records before the first test.
    add_executable(${name} ${src} ${CMAKE_SOURCE_DIR}/tests/startup/hooks.cpp)
    target_link_libraries(${name} PRIVATE corvale_core_shared GTest::gtest GTest::gtest_main)
    if(test_support)
      target_link_libraries(${name} PRIVATE corvale_test_support)
    endif()
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
      CORVALE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CORVALE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # Tests that play sound through the live drivers in real time: they run
    # alone, since a machine loaded by other tests makes their mixing late.
    set(serial FALSE)
    if(name IN_LIST CORVALE_REAL_TIME_TESTS)
      set(serial TRUE)
    endif()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${label} TIMEOUT 600 RUN_SERIAL ${serial}
      # One variable only: the discovered tests' properties are written as a flat
      # list, so a second "NAME=value" would be split off and never set (the
      # binary folder reaches the tests as a compile definition above).
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
  endforeach()
  # The window's tests send timed input through the X server's XTest extension.
  if(TARGET window_gl_test)
    target_link_libraries(window_gl_test PRIVATE X11::Xtst)
  endif()
endif()

if(CORVALE_BENCH)
  find_package(benchmark QUIET)
  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${bench_sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(bench_${name} ${src})
    target_link_libraries(bench_${name} PRIVATE corvale_core)
    if(benchmark_FOUND)
      target_link_libraries(bench_${name} PRIVATE benchmark::benchmark)
    endif()
  endforeach()
  # The frame probe scripts/game-frames preloads into the game.
  add_library(frame_probe MODULE ${CMAKE_SOURCE_DIR}/bench/probe/frame_probe.cpp)
  target_link_libraries(frame_probe PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(frame_probe PROPERTIES PREFIX "")
endif()

# The line maker and the model solids belong to the data generator, which
# links no corvale_core: their tests compile them in.
if(CORVALE_TESTS)
  foreach(name line_maker_test oval_race_scenario_test)
    if(TARGET ${name})
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tools/datagen/line_maker.cpp)
    endif()
  endforeach()
  if(TARGET tq_levels_test)
    target_sources(tq_levels_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/datagen/tq.cpp)
  endif()
endif()
