# The trusted key table is a build setting. Without SFX_TRUSTED_KEYS the build
# makes a development key pair under build/keys (never committed) and trusts it
# in slot 0.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(OPENSSL openssl REQUIRED)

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
else()
  sfx_make_dev_key()
  set(SFX_KEY_FILES ${SFX_DEV_KEY_DIR}/dev-public.pem)
endif()

# sfx_key_table(<target> <pem>...): an object library defining g_KeySection,
# which records the build's options (kKeyOption bits) beside the keys.
function(sfx_key_table target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  set(options 0)
  if(SFX_ALLOW_DIGEST_TRAILER)
    set(options 1)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${SFX_ROOT}/scripts/pem2keys.py ${out} ${options} ${ARGN}
    DEPENDS ${SFX_ROOT}/scripts/pem2keys.py ${ARGN} VERBATIM)
  add_library(${target} OBJECT ${out})
endfunction()
