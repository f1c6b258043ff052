# Programs the tests run: wm_delete_helper sends a window the close request of a
# window manager (the tests run under Xvfb, where there is none).
if(CORVALE_TESTS)
  add_executable(wm_delete_helper ${CMAKE_SOURCE_DIR}/tests/platform/helpers/wm_delete.cpp)
  target_link_libraries(wm_delete_helper PRIVATE X11::X11)
endif()
