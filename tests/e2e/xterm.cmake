# The check's search for the terminal's sixel image in a window dump.
dialclock_test(e2e sixel_image_test dialclock_platform)

# The terminal clock's sixel image in a real xterm on a virtual X server:
# one size for each scale (the half-block picture fits neither), and one
# where it fits but xterm's eight colours cannot show the clock's, within
# xterm's largest image (1000 x 1000); some 6 s each.
if(TARGET dialclock AND TARGET dialclock-render)
  foreach(run "1;80x24" "2;120x40" "3;320x100")
    list(GET run 0 scale)
    list(GET run 1 size)
    add_test(NAME e2e_xterm_sixel-${scale}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/xterm_e2e.sh $<TARGET_FILE:dialclock>
                     $<TARGET_FILE:dialclock-render> $<TARGET_FILE:dialclock_window_e2e_check>
                     ${PROJECT_BINARY_DIR}/src/programs/ZORLEK.4BL ${size} ${scale})
    set_tests_properties(e2e_xterm_sixel-${scale} PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
  endforeach()
endif()
