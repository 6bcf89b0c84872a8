# Install rules and the Debian package.
#
# Installed: bin/scadorin, bin/Scadorin (a relative link, the name the usage
# lines tell the user to type) and the manual page. Nothing under tests/ has
# install rules, so no test program reaches a prefix or the package.

include(GNUInstallDirs)

install(TARGETS scadorin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The link is made at install time, so it lands in whatever prefix and
# DESTDIR `cmake --install` or cpack are given.
set(SCADORIN_LINK_CODE [[
  set(scadorin_bin_dir "@SCADORIN_BINDIR@")
  if(NOT IS_ABSOLUTE "${scadorin_bin_dir}")
    set(scadorin_bin_dir "${CMAKE_INSTALL_PREFIX}/${scadorin_bin_dir}")
  endif()
  set(scadorin_link "$ENV{DESTDIR}${scadorin_bin_dir}/Scadorin")
  message(STATUS "Installing: ${scadorin_link} -> scadorin")
  file(REMOVE "${scadorin_link}")
  file(CREATE_LINK scadorin "${scadorin_link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${scadorin_link}")
]])
set(SCADORIN_BINDIR "${CMAKE_INSTALL_BINDIR}")
string(CONFIGURE "${SCADORIN_LINK_CODE}" SCADORIN_LINK_CODE @ONLY)
install(CODE "${SCADORIN_LINK_CODE}")

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/man/scadorin.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
# CPack turns the newlines into the indented continuation lines of the
# control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"deadline reminder for the terminal, with an Italian interface
Scadorin keeps a small file of memos, Memoria.dat, in the current
directory: a due date, a description and a notice period in days.
Run without arguments it lists the memos and asks for new ones in
framed input fields. Run with -d, typically from a login script, it
shows every memo that has entered its notice period and lets you
delete it or move it a year or a month ahead with one key.
.
The memo file keeps the DOS text format of the original program
(CR LF line ends, code page 437), so it can move between systems.")

find_program(SCADORIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(SCADORIN_DPKG_SHLIBDEPS)
if(SCADORIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev: the C runtime is all the binary links to (the C++
  # runtime's part it uses is linked in).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

include(CPack)
