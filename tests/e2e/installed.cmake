# The installation: the manual pages and the desktop entry as written, and
# the clock installed into a scratch prefix and made into the Debian package.
foreach(page dialclock dialclock-render dialclock-dial)
  set(help_arguments --help)
  if(page STREQUAL dialclock-dial)
    list(APPEND help_arguments "to-png --help" "from-png --help" "check --help")
  endif()
  add_test(NAME e2e_man_page_${page}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/docs_e2e.sh man ${PROJECT_SOURCE_DIR}/docs/man/${page}.1
                   $<TARGET_FILE:${page}> ${help_arguments})
endforeach()
add_test(NAME e2e_desktop_entry
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/docs_e2e.sh desktop
                 ${PROJECT_SOURCE_DIR}/packaging/dialclock.desktop)

foreach(mode prefix package)
  add_test(NAME e2e_installed_${mode}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/installed_e2e.sh ${mode} ${PROJECT_BINARY_DIR}
                   ${PROJECT_VERSION} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/dialclock)
  set_tests_properties(e2e_installed_${mode} PROPERTIES TIMEOUT 180)
endforeach()
# What scripts/setup installs for the package is what making it needs.
add_test(NAME e2e_setup_package COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/setup_e2e.sh package ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_man_page_dialclock e2e_man_page_dialclock-render e2e_man_page_dialclock-dial
                     e2e_desktop_entry e2e_installed_package e2e_setup_package PROPERTIES SKIP_RETURN_CODE 77)

# The clock's options in a window.
if(TARGET dialclock)
  add_test(NAME e2e_window_options
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_options_e2e.sh $<TARGET_FILE:dialclock>
                   ${PROJECT_BINARY_DIR}/src/programs/ZORLEK.4BL)
  set_tests_properties(e2e_window_options PROPERTIES TIMEOUT 90)
endif()
