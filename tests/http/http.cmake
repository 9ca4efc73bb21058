# SPDX-License-Identifier: MIT
skupix_add_test(cookies_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cookies_test.cpp LIBS skupix_http)
skupix_add_test(http_request_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_request_test.cpp
                LIBS skupix_http skupix_test_support)
