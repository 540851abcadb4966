# Third-party code, all from Debian: zlib, Crypto++, the LZMA SDK's C files
# (from the 7zip source package), Mbed TLS's big-number, elliptic-curve and
# ECDSA modules and
# GoogleTest's sources.
set(SFX_DEPS ${SFX_ROOT}/build/deps)

# The source folders are exactly those of deps.lock (scripts/bootstrap.sh
# fetches and checks them): sfx_locked_source(<var> <package>).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SFX_ROOT}/deps.lock)
file(STRINGS ${SFX_ROOT}/deps.lock _lock_lines REGEX "^package ")
function(sfx_locked_source var package)
  foreach(line ${_lock_lines})
    string(REGEX REPLACE " +" ";" fields "${line}")
    list(GET fields 1 name)
    if(name STREQUAL package)
      list(GET fields 3 folder)
      set(${var} ${SFX_DEPS}/src/${folder} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "deps.lock names no source package ${package}")
endfunction()

# LZMA SDK: one implementation for both targets. The decoder (the stub's)
# single-threaded; the encoder (the writer's) with the SDK's own threads, so
# that its match finder can run beside it.
sfx_locked_source(_7zip_dir 7zip)
set(LZMA_SDK_DIR ${_7zip_dir}/C)
if(NOT EXISTS ${LZMA_SDK_DIR}/LzmaDec.c)
  message(FATAL_ERROR "LZMA SDK sources missing: run scripts/bootstrap.sh")
endif()
add_library(lzmasdk STATIC ${LZMA_SDK_DIR}/LzmaDec.c)
target_include_directories(lzmasdk SYSTEM PUBLIC ${LZMA_SDK_DIR})
target_compile_definitions(lzmasdk PRIVATE Z7_ST)
add_library(lzmaenc STATIC
  ${LZMA_SDK_DIR}/LzmaEnc.c ${LZMA_SDK_DIR}/LzFind.c ${LZMA_SDK_DIR}/LzFindMt.c ${LZMA_SDK_DIR}/LzFindOpt.c
  ${LZMA_SDK_DIR}/Threads.c ${LZMA_SDK_DIR}/CpuArch.c)
target_include_directories(lzmaenc SYSTEM PUBLIC ${LZMA_SDK_DIR})
find_package(Threads REQUIRED)
target_link_libraries(lzmaenc PUBLIC Threads::Threads)
foreach(t lzmasdk lzmaenc)
  target_compile_options(${t} PRIVATE -w)
  set_target_properties(${t} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endforeach()

# Mbed TLS's big numbers, P-256 and ECDSA: DSA and ECDSA verification, one
# implementation for both targets. Its own configuration mechanism picks the
# modules (cmake/mbedtls/); its sources are built as they come.
sfx_locked_source(MBEDTLS_DIR mbedtls)
if(NOT EXISTS ${MBEDTLS_DIR}/library/bignum.c)
  message(FATAL_ERROR "Mbed TLS sources missing: run scripts/bootstrap.sh")
endif()
add_library(mbedcrypto STATIC
  ${MBEDTLS_DIR}/library/bignum.c ${MBEDTLS_DIR}/library/constant_time.c
  ${MBEDTLS_DIR}/library/ecp.c ${MBEDTLS_DIR}/library/ecp_curves.c ${MBEDTLS_DIR}/library/ecdsa.c
  ${MBEDTLS_DIR}/library/asn1parse.c ${MBEDTLS_DIR}/library/asn1write.c
  ${MBEDTLS_DIR}/library/platform_util.c ${MBEDTLS_DIR}/library/platform.c)
target_include_directories(mbedcrypto SYSTEM PUBLIC ${MBEDTLS_DIR}/include ${SFX_ROOT}/cmake/mbedtls)
target_compile_definitions(mbedcrypto PUBLIC MBEDTLS_CONFIG_FILE="mbedtls-config.h")
target_compile_options(mbedcrypto PRIVATE -w)
set_target_properties(mbedcrypto PROPERTIES POSITION_INDEPENDENT_CODE ON)

# zlib. On Windows, inflate comes from an inflate-only build of Debian's zlib
# source (no gzip, no encoder), listed first, so that a program that only
# unpacks (the stub) takes nothing from the packaged library; the writer and
# the tests take the encoder from the packaged libz.a of the same version.
if(WIN32)
  sfx_locked_source(ZLIB_SRC_DIR zlib)
  if(NOT EXISTS ${ZLIB_SRC_DIR}/inflate.c)
    message(FATAL_ERROR "zlib sources missing: run scripts/bootstrap.sh")
  endif()
  add_library(zinflate STATIC
    ${ZLIB_SRC_DIR}/inflate.c ${ZLIB_SRC_DIR}/inftrees.c ${ZLIB_SRC_DIR}/inffast.c
    ${ZLIB_SRC_DIR}/uncompr.c ${ZLIB_SRC_DIR}/adler32.c ${ZLIB_SRC_DIR}/zutil.c)
  target_include_directories(zinflate PRIVATE ${ZLIB_SRC_DIR})
  target_compile_definitions(zinflate PRIVATE NO_GZIP)
  target_compile_options(zinflate PRIVATE -w)
  add_library(zlib INTERFACE)
  target_link_libraries(zlib INTERFACE zinflate /usr/${TOOLCHAIN_PREFIX}/lib/libz.a)
else()
  find_package(ZLIB REQUIRED)
  add_library(zlib INTERFACE)
  target_link_libraries(zlib INTERFACE ZLIB::ZLIB)
endif()

# Crypto++
if(WIN32)
  set(_cpp ${SFX_DEPS}/win/cryptopp-plain)
  if(NOT EXISTS ${_cpp}/libcryptopp.a)
    message(FATAL_ERROR "Crypto++ for Windows missing: run scripts/bootstrap.sh")
  endif()
  add_library(cryptopp STATIC IMPORTED)
  set_target_properties(cryptopp PROPERTIES IMPORTED_LOCATION ${_cpp}/libcryptopp.a)
  target_include_directories(cryptopp SYSTEM INTERFACE ${_cpp}/include)
  target_compile_definitions(cryptopp INTERFACE CRYPTOPP_DISABLE_ASM)
else()
  find_library(CRYPTOPP_LIB NAMES crypto++ cryptopp REQUIRED)
  add_library(cryptopp INTERFACE)
  target_link_libraries(cryptopp INTERFACE ${CRYPTOPP_LIB})
endif()

# GoogleTest, built from Debian's sources for this target.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ${WIN32} CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
