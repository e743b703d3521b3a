# The web page in headless Chromium: scripts/web builds it into web-page/ of
# this build, with this build's dial picture, then each test file runs in
# node's test runner with this build's tools to compare against. One browser
# at a time. Not under the sanitizers: the page is the same either way.
if(NOT DIALCLOCK_SANITIZE)
  set(web_build ${PROJECT_BINARY_DIR}/web-page)
  set(web_dial ${PROJECT_BINARY_DIR}/src/programs/ZORLEK.4BL)
  add_test(NAME web_build
           COMMAND ${CMAKE_COMMAND} -E env DIALCLOCK_WEB_BUILD=${web_build} DIALCLOCK_WEB_DIAL=${web_dial}
                   bash ${PROJECT_SOURCE_DIR}/scripts/web --build-only)
  set_tests_properties(web_build PROPERTIES FIXTURES_SETUP web_page)
  foreach(part pixels cycle tone keys dials)
    add_test(NAME web_${part} COMMAND node --test ${PROJECT_SOURCE_DIR}/web/tests/${part}.test.mjs)
    set_tests_properties(
      web_${part}
      PROPERTIES FIXTURES_REQUIRED web_page RESOURCE_LOCK chromium TIMEOUT 300
                 ENVIRONMENT "DIALCLOCK_WEB_SITE=${web_build}/web/site;DIALCLOCK_RENDER_TOOL=$<TARGET_FILE:dialclock-render>;DIALCLOCK_DIAL_TOOL=$<TARGET_FILE:dialclock-dial>;DIALCLOCK_DIAL_PICTURE=${web_dial};DIALCLOCK_WEB_OUT=${CMAKE_CURRENT_BINARY_DIR}/web-tests;DIALCLOCK_DOCS=${PROJECT_SOURCE_DIR}/docs")
  endforeach()
endif()
