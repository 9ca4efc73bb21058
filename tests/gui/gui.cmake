# SPDX-License-Identifier: MIT
# Window tests: Qt Test binaries on the offscreen platform.
find_package(Qt6 REQUIRED COMPONENTS Test)

function(skupix_add_gui_test name)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp ${CMAKE_CURRENT_LIST_DIR}/gui_fixture.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE skupix_window skupix_test_support Qt6::Test skupix_options)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(${name} PRIVATE SKUPIX_REALPAGES_DIR="${PROJECT_SOURCE_DIR}/../shared/realpages")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

skupix_add_gui_test(window_layout_test)
skupix_add_gui_test(window_settings_test)
skupix_add_gui_test(window_download_test)

# Not a test: drives the window through a sample-shop run for
# scripts/screenshot.sh.
add_executable(skupix_screenshot_demo ${CMAKE_CURRENT_LIST_DIR}/screenshot_demo.cpp)
target_link_libraries(skupix_screenshot_demo PRIVATE skupix_window skupix_demo skupix_options)
