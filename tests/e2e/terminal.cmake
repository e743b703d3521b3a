# The terminal host: its unit tests need the real host; the end-to-end checks
# run the clock in a detached terminal multiplexer session.
foreach(name terminal_input_test terminal_picture_test system_services_test)
  if(TARGET dialclock_host_${name})
    target_link_libraries(dialclock_host_${name} PRIVATE dialclock_host_real)
  endif()
endforeach()

if(TARGET dialclock)
  foreach(check picture key break cursor resize fallback failure sigterm sighup crash nodisplay tone)
    add_test(NAME e2e_terminal_${check}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_e2e.sh ${check} $<TARGET_FILE:dialclock>
                     ${PROJECT_BINARY_DIR}/src/app/ZORLEK.4BL)
    set_tests_properties(e2e_terminal_${check} PROPERTIES TIMEOUT 60)
  endforeach()
endif()
