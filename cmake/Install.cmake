# What `cmake --install` puts where, the package a host finds with find_package(RaroRev CONFIG),
# and the Debian package `cpack -G DEB` makes of the same install.
#
#   bin/raro-rev                                   the tool
#   LIBDIR/raro-rev/Raro_REV.so                    the module a host loads by name (the tool
#                                                  looks there when it is not beside it)
#   LIBDIR/libraro_rev.a                           the library, for RaroRev::raro_rev
#   include/raro_rev/VPHStringDict.h, CompressCHS.h
#   LIBDIR/cmake/RaroRev/                          the package config
#   share/man/man1/raro-rev.1, share/bash-completion/completions/raro-rev
#
# On Windows the module goes beside the tool, as in the release zip.
include(CMakePackageConfigHelpers)

set(RARO_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/RaroRev)
if(WIN32)
  set(RARO_MODULE_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(RARO_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/raro-rev)
endif()

install(TARGETS Raro_REV
  LIBRARY DESTINATION ${RARO_MODULE_DIR} COMPONENT runtime
  RUNTIME DESTINATION ${RARO_MODULE_DIR} COMPONENT runtime)
install(TARGETS raro_rev EXPORT RaroRevTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES include/raro_rev/VPHStringDict.h include/raro_rev/CompressCHS.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/raro_rev COMPONENT development)
install(EXPORT RaroRevTargets NAMESPACE RaroRev:: DESTINATION ${RARO_CONFIG_DIR}
  COMPONENT development)
configure_package_config_file(cmake/RaroRevConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/RaroRevConfig.cmake INSTALL_DESTINATION ${RARO_CONFIG_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/RaroRevConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/RaroRevConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/RaroRevConfigVersion.cmake cmake/FindLZO2.cmake
  DESTINATION ${RARO_CONFIG_DIR} COMPONENT development)

if(TARGET raro-rev)
  install(TARGETS raro-rev RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  if(NOT CMAKE_CROSSCOMPILING)
    # Written by the tool from its own command tree, so that they name what it has.
    set(RARO_MAN_PAGE ${CMAKE_BINARY_DIR}/raro-rev.1)
    set(RARO_COMPLETION ${CMAKE_BINARY_DIR}/raro-rev.bash-completion)
    add_custom_command(OUTPUT ${RARO_MAN_PAGE} ${RARO_COMPLETION}
      COMMAND raro-rev help-docs man > ${RARO_MAN_PAGE}
      COMMAND raro-rev help-docs bash-completion > ${RARO_COMPLETION}
      DEPENDS raro-rev
      COMMENT "Writing the manual page and the bash completion of raro-rev")
    add_custom_target(raro-rev-docs ALL DEPENDS ${RARO_MAN_PAGE} ${RARO_COMPLETION})
    install(FILES ${RARO_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
    install(FILES ${RARO_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
      RENAME raro-rev COMPONENT runtime)
  endif()
endif()

# cpack -G DEB: one package with everything above; dpkg-shlibdeps names the libraries the tool
# and the module need (LZO, libgettextpo, the C and C++ runtimes).
set(CPACK_PACKAGE_NAME raro-rev)
set(CPACK_PACKAGE_VENDOR "Raro_REV")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Rebuild a game's Chinese resource pack and work with its translation dictionaries")
set(CPACK_PACKAGE_CONTACT "Raro_REV developers <raro-rev@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
