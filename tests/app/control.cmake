# SPDX-License-Identifier: MIT
skupix_add_test(control_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/control_test.cpp
                LIBS skupix_control skupix_ini skupix_test_support)
