add_test(NAME e2e_render
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/render_e2e.sh $<TARGET_FILE:dialclock-render>
                 ${PROJECT_BINARY_DIR}/src/programs/ZORLEK.4BL)
