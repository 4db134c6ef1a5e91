# cpack -G DEB: a Debian package of what cmake --install puts in place (the program and its
# manual page) under /usr. Its run-time dependencies come from dpkg-shlibdeps where it is
# installed (dpkg-dev), else they are the libraries a Debian 12 build links.
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "The Corvane developers")
set(CPACK_PACKAGE_CONTACT "Corvane developers <corvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen terminal program for calling BBSes")
set(CPACK_PACKAGE_DESCRIPTION
    "Corvane calls bulletin-board systems through a serial modem, a USB serial adapter or its
built-in Hayes modem that dials telnet and SSH hosts. ANSI, VT-100, VT-52 and TTY
emulations, XMODEM, YMODEM and ZMODEM transfers, a dialing directory, macros and a
scrollback viewer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(CORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CORVANE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), libncursesw6 (>= 6), libtinfo6 (>= 6), libssh-4 (>= 0.9)")
endif()
include(CPack)
