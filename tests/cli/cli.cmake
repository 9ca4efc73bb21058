# SPDX-License-Identifier: MIT
# skupix-cli end to end (the built binary against the test server, and the
# sample shop), plus its option parser.
skupix_add_test(cli_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp ${PROJECT_SOURCE_DIR}/src/cli/cli_options.cpp
                LIBS skupix_text skupix_test_support PkgConfig::TURBOJPEG PkgConfig::LIBPNG)
add_dependencies(cli_test skupix-cli)
target_compile_definitions(cli_test PRIVATE SKUPIX_CLI="$<TARGET_FILE:skupix-cli>")
