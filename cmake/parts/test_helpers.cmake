# Programs the tests run: wm_delete_helper sends a window the close request of a
# window manager (the tests run under Xvfb, where there is none).
if(CORVALE_TESTS)
  add_executable(wm_delete_helper ${CMAKE_SOURCE_DIR}/tests/platform/helpers/wm_delete.cpp)
  target_link_libraries(wm_delete_helper PRIVATE X11::X11)
endif()

# race_server: the tests' race server as a program in real time (the online race
# runs the game against it); the same code the tests step in-process.
if(CORVALE_TESTS)
  add_executable(race_server ${CMAKE_SOURCE_DIR}/tests/net/race_server_main.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/race_server.cpp ${CMAKE_SOURCE_DIR}/resources/rmd160.cpp)
  target_include_directories(race_server PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
endif()
