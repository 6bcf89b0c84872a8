# Install rules and the Debian package.
#
# Installed: bin/scadorin, bin/Scadorin (a relative link, the name the usage
# lines tell the user to type), the manual page compressed as Debian wants
# it with a Scadorin.1.gz link to it, and the copyright and changelog files.
# Nothing under tests/ has install rules, so no test program reaches a prefix
# or the package.

include(GNUInstallDirs)

install(TARGETS scadorin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The links are made at install time, so they land in whatever prefix and
# DESTDIR `cmake --install` or cpack are given.
set(SCADORIN_LINK_CODE [[
  set(scadorin_link_dir "@LINK_DIR@")
  if(NOT IS_ABSOLUTE "${scadorin_link_dir}")
    set(scadorin_link_dir "${CMAKE_INSTALL_PREFIX}/${scadorin_link_dir}")
  endif()
  set(scadorin_link "$ENV{DESTDIR}${scadorin_link_dir}/@LINK_NAME@")
  message(STATUS "Installing: ${scadorin_link} -> @LINK_TARGET@")
  file(REMOVE "${scadorin_link}")
  file(CREATE_LINK @LINK_TARGET@ "${scadorin_link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${scadorin_link}")
]])
function(scadorin_install_link LINK_DIR LINK_NAME LINK_TARGET)
  string(CONFIGURE "${SCADORIN_LINK_CODE}" code @ONLY)
  install(CODE "${code}")
endfunction()
scadorin_install_link("${CMAKE_INSTALL_BINDIR}" Scadorin scadorin)

# gzip -9n, as Debian compresses manual pages and changelogs: no name and no
# time stamp in the header, so the same page gives the same bytes.
function(scadorin_gzip SOURCE OUTPUT)
  add_custom_command(OUTPUT ${OUTPUT}
    COMMAND sh -c "gzip -9n <\"$1\" >\"$2\"" gzip ${SOURCE} ${OUTPUT}
    DEPENDS ${SOURCE} VERBATIM)
endfunction()
set(SCADORIN_MAN_GZ ${CMAKE_CURRENT_BINARY_DIR}/scadorin.1.gz)
set(SCADORIN_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
scadorin_gzip(${CMAKE_CURRENT_SOURCE_DIR}/man/scadorin.1 ${SCADORIN_MAN_GZ})
scadorin_gzip(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog ${SCADORIN_CHANGELOG_GZ})
add_custom_target(scadorin_documents ALL DEPENDS ${SCADORIN_MAN_GZ} ${SCADORIN_CHANGELOG_GZ})

# The user units of --notify and the menu entry of memo entry. The
# service runs the installed program, whose path is known only at install
# time (a --prefix, cpack's /usr), so it is written then.
set(SCADORIN_UNIT_DIR lib/systemd/user)
set(SCADORIN_SERVICE_CODE [[
  set(scadorin_unit_dir "${CMAKE_INSTALL_PREFIX}/@UNIT_DIR@")
  set(SCADORIN_PROGRAM "${CMAKE_INSTALL_PREFIX}/@BIN_DIR@/scadorin")
  set(scadorin_service "$ENV{DESTDIR}${scadorin_unit_dir}/scadorin-notify.service")
  message(STATUS "Installing: ${scadorin_service}")
  configure_file("@SERVICE_TEMPLATE@" "${scadorin_service}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${scadorin_service}")
]])
set(UNIT_DIR ${SCADORIN_UNIT_DIR})
set(BIN_DIR ${CMAKE_INSTALL_BINDIR})
set(SERVICE_TEMPLATE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/scadorin-notify.service.in)
string(CONFIGURE "${SCADORIN_SERVICE_CODE}" scadorin_service_code @ONLY)
install(CODE "${scadorin_service_code}")
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/scadorin-notify.timer
        DESTINATION ${SCADORIN_UNIT_DIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/scadorin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

install(FILES ${SCADORIN_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
scadorin_install_link("${CMAKE_INSTALL_MANDIR}/man1" Scadorin.1.gz scadorin.1.gz)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${SCADORIN_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scadorin)
set(CPACK_PACKAGE_VENDOR "Scadorin team")
set(CPACK_PACKAGE_CONTACT "Scadorin team <team@scadorin.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "deadline reminder for the terminal, with an Italian interface")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME scadorin)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Scadorin team <team@scadorin.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack puts the summary on the Description line itself and turns the
# newlines into the indented continuation lines of the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Scadorin keeps a small file of memos, Memoria.dat, in the current
directory (or the one SCADORIN_DIR names): a due date, a description
and a notice period in days. Run without arguments it lists the memos
and asks for new ones in framed input fields. Run with -d, typically
from a login script, it shows every memo that has entered its notice
period and lets you delete it or move it a year or a month ahead with
one key.
.
The memo file keeps the DOS text format of the original program
(CR LF line ends, code page 437), so it can move between systems.")

# --notify loads libsystemd when it runs (dlopen), where dpkg-shlibdeps
# cannot see it: its dependency is written here, at the first version with
# every sd-bus function the program resolves (sd_bus_close_unref, 241).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
if(SCADORIN_HAS_SD_BUS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsystemd0 (>= 241)")
endif()
find_program(SCADORIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(SCADORIN_DPKG_SHLIBDEPS)
if(SCADORIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(SCADORIN_HAS_SD_BUS)
  # Without dpkg-dev: the C runtime (the C++ runtime's part it uses is
  # linked in) as well.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

include(CPack)
