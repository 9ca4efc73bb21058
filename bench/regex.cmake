# SPDX-License-Identifier: MIT
add_executable(regex_bench ${CMAKE_CURRENT_LIST_DIR}/regex_bench.cpp)
target_link_libraries(regex_bench PRIVATE skupix_regex benchmark::benchmark skupix_options)
