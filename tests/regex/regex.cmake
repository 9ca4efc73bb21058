# SPDX-License-Identifier: MIT
skupix_add_test(regex_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/regex_test.cpp LIBS skupix_regex)
