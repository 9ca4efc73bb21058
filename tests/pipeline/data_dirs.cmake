# SPDX-License-Identifier: MIT
skupix_add_test(data_dirs_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/data_dirs_test.cpp LIBS skupix_files skupix_test_support)
