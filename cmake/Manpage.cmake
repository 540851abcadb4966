# The man page of sfxtool, made from docs/sfxtool.md at build time.
if(WIN32)
  return()
endif()
set(_md ${SFX_ROOT}/docs/sfxtool.md)
set(_man ${CMAKE_BINARY_DIR}/man/sfxtool.1)
add_custom_command(OUTPUT ${_man}.gz
  COMMAND ${Python3_EXECUTABLE} ${SFX_ROOT}/scripts/md2man.py --version ${PROJECT_VERSION} ${_md} ${_man}
  COMMAND gzip -9nf ${_man}
  DEPENDS ${_md} ${SFX_ROOT}/scripts/md2man.py VERBATIM)
add_custom_target(sfx_manpage ALL DEPENDS ${_man}.gz)
