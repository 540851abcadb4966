# The trusted key table is a build setting. Without SFX_TRUSTED_KEYS the build
# makes a development key pair under build/keys (never committed) and trusts it
# in slot 0.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(OPENSSL openssl REQUIRED)

# The table is made by sfxtool keytable, the tool's own reading of keys. A
# host tree runs its sfxtool_keytable (tools/); the cross tree runs the host
# tree's sfxtool, so the host tree is built first (the Makefile's win target
# needs host).
if(CMAKE_CROSSCOMPILING)
  set(SFX_HOST_TOOL ${SFX_ROOT}/build/host/sfxtool CACHE FILEPATH
    "The host tree's sfxtool, which makes this tree's key table")
  if(NOT EXISTS ${SFX_HOST_TOOL})
    message(FATAL_ERROR "${SFX_HOST_TOOL} is missing: build the host tree first (make host)")
  endif()
  set(SFX_KEYTABLE_TOOL ${SFX_HOST_TOOL})
  set(SFX_KEYTABLE_DEPENDS ${SFX_HOST_TOOL})
else()
  set(SFX_KEYTABLE_TOOL $<TARGET_FILE:sfxtool_keytable>)
  set(SFX_KEYTABLE_DEPENDS sfxtool_keytable)
endif()

set(SFX_DEV_KEY_DIR ${SFX_ROOT}/build/keys)
function(sfx_make_dev_key)
  if(NOT EXISTS ${SFX_DEV_KEY_DIR}/dev-public.pem)
    file(MAKE_DIRECTORY ${SFX_DEV_KEY_DIR})
    execute_process(COMMAND ${SFX_ROOT}/scripts/make-dsa-key.sh ${SFX_DEV_KEY_DIR}/dev
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not make the development key")
    endif()
  endif()
endfunction()

if(SFX_TRUSTED_KEYS)
  set(SFX_KEY_FILES ${SFX_TRUSTED_KEYS})
  # Checked here, not at the first build step that reads them.
  foreach(key ${SFX_KEY_FILES})
    if(NOT IS_ABSOLUTE "${key}" OR NOT EXISTS "${key}" OR IS_DIRECTORY "${key}")
      message(FATAL_ERROR "SFX_TRUSTED_KEYS: '${key}' is not an existing key file (an absolute path to a PEM file is needed)")
    endif()
  endforeach()
else()
  sfx_make_dev_key()
  set(SFX_KEY_FILES ${SFX_DEV_KEY_DIR}/dev-public.pem)
endif()

# The countersignature's keys (P-256): SFX_COUNTERSIGN_KEYS, else a
# development pair beside the DSA one, made by OpenSSL.
if(SFX_COUNTERSIGN_KEYS)
  set(SFX_COUNTERSIGN_KEY_FILES ${SFX_COUNTERSIGN_KEYS})
else()
  set(_cs ${SFX_DEV_KEY_DIR}/dev-countersign)
  if(NOT EXISTS ${_cs}-public.pem)
    file(MAKE_DIRECTORY ${SFX_DEV_KEY_DIR})
    execute_process(COMMAND ${OPENSSL} genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ${_cs}-private.pem
                    RESULT_VARIABLE rc1)
    execute_process(COMMAND ${OPENSSL} pkey -in ${_cs}-private.pem -pubout -out ${_cs}-public.pem
                    RESULT_VARIABLE rc2)
    if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
      message(FATAL_ERROR "could not make the development countersignature key")
    endif()
  endif()
  set(SFX_COUNTERSIGN_KEY_FILES ${_cs}-public.pem)
endif()
set(_sfx_keytable_args "")
foreach(k ${SFX_COUNTERSIGN_KEY_FILES})
  list(APPEND _sfx_keytable_args --countersign ${k})
endforeach()
if(NOT SFX_COUNTERSIGN)
  list(APPEND _sfx_keytable_args --countersign-optional)
endif()
# A key the build made marks a development build, for tools to say so.
if(NOT SFX_TRUSTED_KEYS OR NOT SFX_COUNTERSIGN_KEYS)
  list(APPEND _sfx_keytable_args --build-made-keys)
endif()

# sfx_key_table(<target> <pem>...): an object library defining g_KeySection,
# which records the build's options (kKeyOption bits) beside the keys.
function(sfx_key_table target)
  set(options "")
  if(SFX_ALLOW_DIGEST_TRAILER)
    set(options --digest-trailers)
  endif()
  sfx_key_table_with_options(${target} "${options}" ${ARGN})
endfunction()

# The same with keytable's options given ("" or --digest-trailers): a test
# stub that differs from the build's own only in its recorded options.
function(sfx_key_table_with_options target options)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${SFX_KEYTABLE_TOOL} keytable ${options} ${_sfx_keytable_args} -o ${out} ${ARGN}
    DEPENDS ${SFX_KEYTABLE_DEPENDS} ${ARGN} ${SFX_COUNTERSIGN_KEY_FILES} VERBATIM)
  add_library(${target} OBJECT ${out})
endfunction()
