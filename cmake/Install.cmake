# Install rules and the Debian package.
#
# Linux (the host tree): bin/sfxtool, share/sfxtool/sfxstub.exe (the stub
# built by the Windows tree, SFX_PACKAGE_STUB), the man page and docs/.
# Windows (the cross tree): sfxtool.exe and sfxstub.exe side by side in bin/,
# the documentation in doc/. Either way the tool finds the installed stub
# by default (see tools/defaultstub.cpp).
include(GNUInstallDirs)

file(GLOB SFX_DOC_FILES CONFIGURE_DEPENDS ${SFX_ROOT}/docs/*.md)

if(WIN32)
  install(TARGETS sfxtool sfxstub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${SFX_DOC_FILES} ${SFX_ROOT}/cmake/package/copyright DESTINATION doc)
  # make package: the same as a zip for Windows users.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME sfxtool)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME sfxtool_${PROJECT_VERSION}_win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_DIRECTORY ${SFX_ROOT}/build/package)
  set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
  include(CPack)
  return()
endif()

set(SFX_PACKAGE_STUB ${SFX_ROOT}/build/win/sfxstub.exe CACHE FILEPATH
  "The Windows stub that the Linux package carries (built by the Windows tree)")

install(TARGETS sfxtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SFX_PACKAGE_STUB} DESTINATION ${SFX_STUB_DATA_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_BINARY_DIR}/man/sfxtool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${SFX_DOC_FILES} ${SFX_ROOT}/cmake/package/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sfxtool)
install(FILES ${SFX_ROOT}/cmake/package/sfxtool.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME sfxtool)

# make package: a .deb of the above, with the shared libraries it needs as
# its dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sfxtool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(SFX_PACKAGE_MAINTAINER "Setup Selfextract maintainers <sfxtool@localhost>" CACHE STRING
  "The Debian package's Maintainer field")
set(CPACK_PACKAGE_CONTACT ${SFX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build, sign and inspect self-extracting Windows product installers")
set(CPACK_PACKAGE_DESCRIPTION
  "sfxtool packs a setup engine and product files behind a small self-extracting\n\
Windows stub, signs the result with DSA, and verifies, lists and extracts such\n\
installers. The stub (a 32-bit Windows program) is included as data.")
set(CPACK_PACKAGE_FILE_NAME sfxtool_${PROJECT_VERSION}_${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${SFX_ROOT}/build/package)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
