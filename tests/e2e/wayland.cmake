# The window on a Wayland desktop alone: the end-to-end checks run the clock
# on headless compositors of their own, with a keyboard of their own on the
# seat.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DIALCLOCK_TEST_WAYLAND REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
add_executable(dialclock_wayland_keyboard ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wayland_keyboard.cpp)
target_link_libraries(dialclock_wayland_keyboard PRIVATE PkgConfig::DIALCLOCK_TEST_WAYLAND)
add_executable(dialclock_wayland_silent_socket ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wayland_silent_socket.cpp)

if(TARGET dialclock AND TARGET dialclock-render)
  foreach(check frame frame-2x rescale minute keys wtype close options gone frozen huge silent seatless decorated)
    add_test(NAME e2e_wayland_${check}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wayland_e2e.sh ${check} $<TARGET_FILE:dialclock>
                     $<TARGET_FILE:dialclock-render> $<TARGET_FILE:dialclock_window_e2e_check>
                     ${PROJECT_BINARY_DIR}/src/programs/ZORLEK.4BL $<TARGET_FILE:dialclock_wayland_keyboard>
                     $<TARGET_FILE:dialclock_wayland_silent_socket>)
    # Skipped as root where the kernel gives no user namespace for sway.
    set_tests_properties(e2e_wayland_${check} PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77)
  endforeach()
endif()

# The buffers' own test runs a compositor of its own in the test.
pkg_check_modules(DIALCLOCK_TEST_WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
if(TARGET dialclock_window_wayland_output_test)
  target_link_libraries(dialclock_window_wayland_output_test PRIVATE dialclock_window PkgConfig::DIALCLOCK_TEST_WAYLAND
                                                                   PkgConfig::DIALCLOCK_TEST_WAYLAND_SERVER)
endif()
