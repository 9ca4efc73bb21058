# SPDX-License-Identifier: MIT
skupix_add_test(files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_test.cpp LIBS skupix_files skupix_test_support)
