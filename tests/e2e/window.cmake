# The window host and the tone: their unit tests need the real host and
# SDL's headers; the end-to-end checks run the clock in a virtual X server.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DIALCLOCK_TEST_SDL2 REQUIRED IMPORTED_TARGET sdl2)
foreach(name window_tone_test window_layout_test window_host_test)
  if(TARGET dialclock_host_${name})
    target_link_libraries(dialclock_host_${name} PRIVATE dialclock_host_real PkgConfig::DIALCLOCK_TEST_SDL2)
  endif()
endforeach()
