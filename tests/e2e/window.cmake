# The window's end-to-end checks run the clock in a virtual X server.

add_executable(dialclock_window_e2e_check ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_e2e_check.cpp)
target_include_directories(dialclock_window_e2e_check PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(dialclock_window_e2e_check PRIVATE dialclock_platform)

# Closes a window the way a window manager does (there is none on the
# virtual server, and xdotool cannot send it).
find_package(X11 REQUIRED)
add_executable(dialclock_close_window ${CMAKE_CURRENT_SOURCE_DIR}/e2e/close_window.cpp)
target_link_libraries(dialclock_close_window PRIVATE X11::X11)
# A sound server that never answers.
add_executable(dialclock_mute_sound_server ${CMAKE_CURRENT_SOURCE_DIR}/e2e/mute_sound_server.cpp)
target_include_directories(dialclock_mute_sound_server PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

if(TARGET dialclock AND TARGET dialclock-render)
  foreach(check frame frame-16 frame-15 frame-30 minute minute-16 keys signals tone close destroyed mute-server
              noload quiet xgone stderr silent frozen huge undumped relayed properties probe frame-wm minute-wm keys-wm close-wm destroyed-wm)
    add_test(NAME e2e_window_${check}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_e2e.sh ${check} $<TARGET_FILE:dialclock>
                     $<TARGET_FILE:dialclock-render> $<TARGET_FILE:dialclock_window_e2e_check>
                     ${PROJECT_BINARY_DIR}/src/programs/ZORLEK.4BL $<TARGET_FILE:dialclock_close_window>
                     $<TARGET_FILE:dialclock_mute_sound_server> $<TARGET_FILE:dialclock_sound_recorder>)
    set_tests_properties(e2e_window_${check} PROPERTIES TIMEOUT 90)
  endforeach()
endif()
