# The terminal clock end to end, in a detached terminal multiplexer session.
# A stack overflow, preloaded into the running clock: the library stays
# plain in a sanitizer build, like any other preloaded tool.
add_library(dialclock_stack_overflow MODULE ${CMAKE_CURRENT_SOURCE_DIR}/e2e/stack_overflow.cpp)
target_compile_options(dialclock_stack_overflow PRIVATE -fno-sanitize=all)
target_link_options(dialclock_stack_overflow PRIVATE -fno-sanitize=all)
target_link_libraries(dialclock_stack_overflow PRIVATE ${CMAKE_DL_LIBS})
# A sound server of the check's own that records what it plays.
add_executable(dialclock_sound_recorder ${CMAKE_CURRENT_SOURCE_DIR}/e2e/sound_recorder.cpp)
target_include_directories(dialclock_sound_recorder PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(dialclock_sound_recorder PRIVATE PkgConfig::DIALCLOCK_TEST_PULSE)
if(TARGET dialclock)
  foreach(check picture key break cursor resize fallback failure sigterm sighup crash nodisplay tone slowdial
                failure-stderr signals stop stop-job tone-reaped tone-quiet terminal-types linked face)
    add_test(NAME e2e_terminal_${check}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_e2e.sh ${check} $<TARGET_FILE:dialclock>
                     ${PROJECT_BINARY_DIR}/src/programs/ZORLEK.4BL $<TARGET_FILE:dialclock_sound_recorder>
                     $<TARGET_FILE:dialclock_window_e2e_check> $<TARGET_FILE:dialclock_mute_sound_server>)
    set_tests_properties(e2e_terminal_${check} PROPERTIES TIMEOUT 60)
  endforeach()
  add_test(NAME e2e_terminal_overflow
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_e2e.sh overflow $<TARGET_FILE:dialclock>
                   ${PROJECT_BINARY_DIR}/src/programs/ZORLEK.4BL $<TARGET_FILE:dialclock_stack_overflow>)
  set_tests_properties(e2e_terminal_overflow PROPERTIES TIMEOUT 60)
  # The quarter hour's tone on a faked clock, through to the next minute
  # (some 30 s); the window's check program measures the recorded tone.
  add_test(NAME e2e_terminal_quarter-tone
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_e2e.sh quarter-tone $<TARGET_FILE:dialclock>
                   ${PROJECT_BINARY_DIR}/src/programs/ZORLEK.4BL $<TARGET_FILE:dialclock_sound_recorder>
                   $<TARGET_FILE:dialclock_window_e2e_check>)
  set_tests_properties(e2e_terminal_quarter-tone PROPERTIES TIMEOUT 90)
endif()

# The terminal clock when its terminal stops taking output: a relay
# terminal that can hold output back.
add_executable(dialclock_stall_relay ${CMAKE_CURRENT_SOURCE_DIR}/e2e/stall_relay.cpp)
target_link_libraries(dialclock_stall_relay PRIVATE util)
if(TARGET dialclock)
  foreach(check held-minute held-term held-key held-crash hangup held-term-other-user held-crash-other-user)
    add_test(NAME e2e_terminal_${check}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_faults_e2e.sh ${check}
                     $<TARGET_FILE:dialclock> ${PROJECT_BINARY_DIR}/src/programs/ZORLEK.4BL
                     $<TARGET_FILE:dialclock_stall_relay>)
    set_tests_properties(e2e_terminal_${check} PROPERTIES TIMEOUT 120)
  endforeach()
  # Running the clock as another user needs root.
  set_tests_properties(e2e_terminal_held-term-other-user e2e_terminal_held-crash-other-user
                       PROPERTIES SKIP_RETURN_CODE 77)
endif()

# The picture on a terminal that shows sixel images and answers at once: an
# image at the largest scale the terminal takes, or cells where none fits,
# and the larger image a larger terminal takes.
add_executable(dialclock_sixel_terminal ${CMAKE_CURRENT_SOURCE_DIR}/e2e/sixel_terminal.cpp)
target_link_libraries(dialclock_sixel_terminal PRIVATE util)
if(TARGET dialclock)
  # name: columns rows pixel-width pixel-height limit expected
  foreach(case "limited:230;84;2070;1428;1000x1000;960x720" "unlimited:230;84;2070;1428;none;1600x1200"
               "too-small:230;84;2070;1428;300x300;cells" "small:80;24;800;480;1000x1000;320x240"
               "answered-early:230;84;2070;1428;1000x1000;960x720;early"
               "resized:80;24;800;480;1000x1000;960x720;resized=230x84x2070x1428")
    string(REPLACE ":" ";" parts "${case}")
    list(POP_FRONT parts name)
    add_test(NAME e2e_terminal_sixel-${name}
             COMMAND $<TARGET_FILE:dialclock_sixel_terminal> $<TARGET_FILE:dialclock> ${parts}
             WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/src/programs)
    set_tests_properties(e2e_terminal_sixel-${name} PROPERTIES TIMEOUT 30)
  endforeach()
endif()
