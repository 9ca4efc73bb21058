# SPDX-License-Identifier: MIT
# The third-party libraries of a Windows build, static, from the prefix that
# scripts/build-windows.sh fills (SKUPIX_WIN_DEPS), under the target names
# that pkg-config gives them on Linux.
if(NOT SKUPIX_WIN_DEPS)
  message(FATAL_ERROR "Set SKUPIX_WIN_DEPS to the prefix of the cross-built libraries")
endif()
set(_inc ${SKUPIX_WIN_DEPS}/include)
set(_lib ${SKUPIX_WIN_DEPS}/lib)
set(OPENSSL_ROOT_DIR ${SKUPIX_WIN_DEPS})
set(OPENSSL_USE_STATIC_LIBS TRUE)
list(APPEND CMAKE_PREFIX_PATH ${SKUPIX_WIN_DEPS})

add_library(PkgConfig::PCRE2 INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::PCRE2 INTERFACE ${_inc})
target_compile_definitions(PkgConfig::PCRE2 INTERFACE PCRE2_STATIC)
target_link_libraries(PkgConfig::PCRE2 INTERFACE ${_lib}/libpcre2-16.a)

add_library(PkgConfig::CURL INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::CURL INTERFACE ${_inc})
target_compile_definitions(PkgConfig::CURL INTERFACE CURL_STATICLIB)
target_link_libraries(PkgConfig::CURL INTERFACE ${_lib}/libcurl.a ws2_32 crypt32 secur32 bcrypt advapi32 normaliz)

# Header-only, with HTTPS through OpenSSL as on Linux.
find_package(OpenSSL REQUIRED)
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::HTTPLIB INTERFACE ${_inc})
target_compile_definitions(PkgConfig::HTTPLIB INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT)
target_link_libraries(PkgConfig::HTTPLIB INTERFACE OpenSSL::SSL OpenSSL::Crypto ${_lib}/libz.a ws2_32 crypt32 mswsock)

add_library(PkgConfig::TURBOJPEG INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::TURBOJPEG INTERFACE ${_inc})
target_link_libraries(PkgConfig::TURBOJPEG INTERFACE ${_lib}/libturbojpeg.a)

add_library(PkgConfig::LIBPNG INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::LIBPNG INTERFACE ${_inc})
target_link_libraries(PkgConfig::LIBPNG INTERFACE ${_lib}/libpng16.a ${_lib}/libz.a)


# Header-only, copied from the Debian package.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${_inc})
