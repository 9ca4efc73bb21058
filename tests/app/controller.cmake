# SPDX-License-Identifier: MIT
# Settings load and save, the save-folder buttons and the start, pause,
# resume and stop handlers, on the in-memory control state.
skupix_add_test(controller_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/controller_test.cpp
                LIBS skupix_controller skupix_test_support)
