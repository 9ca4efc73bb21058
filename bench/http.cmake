# SPDX-License-Identifier: MIT
# Needs the loopback test server, which is built with the tests.
if(TARGET skupix_test_support)
  add_executable(http_bench ${CMAKE_CURRENT_LIST_DIR}/http_bench.cpp)
  target_link_libraries(http_bench PRIVATE skupix_http skupix_test_support benchmark::benchmark)
endif()
