add_test(NAME e2e_version
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/version_e2e.sh ${PROJECT_VERSION} $<TARGET_FILE:dialclock>
                 $<TARGET_FILE:dialclock-render> $<TARGET_FILE:dialclock-dial>)
