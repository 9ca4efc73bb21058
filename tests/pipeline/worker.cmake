# SPDX-License-Identifier: MIT
# From a product page to files on disk, and the download loop.
foreach(_t page_analysis image_storage download_worker)
  skupix_add_test(${_t}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}_test.cpp LIBS skupix_worker skupix_test_support)
endforeach()
