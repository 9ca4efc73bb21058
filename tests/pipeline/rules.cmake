# SPDX-License-Identifier: MIT
skupix_add_test(rules_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rules_test.cpp LIBS skupix_rules)
