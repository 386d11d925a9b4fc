# Desktop integration and the Debian package.
#
# `cmake --install` puts the menu entry, the icons and the manual page under
# DIR/share/ beside the program's DIR/bin/. `cmake --build <dir> --target package`
# makes vell_<version>_amd64.deb: the program's folder (vell with vell-tcc, tcc/,
# editions.txt and the sample disc beside it) as /usr/lib/vell/, /usr/bin/vell
# linking to it, and the same share/ files under /usr/share/.

set(_pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)
# The sizes desktops look for in the hicolor theme, besides the scalable one.
set(VELL_ICON_SIZES 16 22 24 32 48 64 128 256)

# The icon is drawn by packaging/make_icon.py: the SVG needs only Python, the PNGs
# also Pillow and numpy (python3-pil and python3-numpy), looked for in the system
# Python first since another python3 on PATH may lack them.
find_package(Python3 COMPONENTS Interpreter)
set(_icon_python)
foreach(candidate /usr/bin/python3 ${Python3_EXECUTABLE})
  if(EXISTS ${candidate})
    execute_process(COMMAND ${candidate} -c "import PIL, numpy" RESULT_VARIABLE _no_pil
                    OUTPUT_QUIET ERROR_QUIET)
    if(_no_pil EQUAL 0)
      set(_icon_python ${candidate})
      break()
    endif()
  endif()
endforeach()
set(_icon_sizes ${VELL_ICON_SIZES})
if(NOT _icon_python)
  message(WARNING "icon PNGs not drawn: no python3 with Pillow and numpy "
                  "(scripts/setup.sh installs python3-pil and python3-numpy); the SVG is shipped alone")
  set(_icon_python ${Python3_EXECUTABLE})
  set(_icon_sizes)
endif()
set(_icon_outputs ${_pkg_out}/icons/vell.svg)
foreach(size ${_icon_sizes})
  list(APPEND _icon_outputs ${_pkg_out}/icons/${size}x${size}/vell.png)
endforeach()
add_custom_command(
  OUTPUT ${_icon_outputs}
  COMMAND ${_icon_python} ${_pkg_src}/make_icon.py ${_pkg_out}/icons ${_icon_sizes}
  DEPENDS ${_pkg_src}/make_icon.py
  COMMENT "Drawing the icon"
  VERBATIM)

# Manual pages are installed compressed; -n leaves out the name and time, so the
# same page gives the same bytes.
find_program(VELL_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${_pkg_out}/vell.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_out}
  COMMAND sh -c "'${VELL_GZIP}' -9n -c \"$0\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\""
          ${_pkg_src}/vell.1 ${_pkg_out}/vell.1.gz
  DEPENDS ${_pkg_src}/vell.1
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(vell_desktop_files ALL DEPENDS ${_icon_outputs} ${_pkg_out}/vell.1.gz)

install(FILES ${_pkg_src}/vell.desktop DESTINATION share/applications)
install(FILES ${_pkg_out}/icons/vell.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size ${_icon_sizes})
  install(FILES ${_pkg_out}/icons/${size}x${size}/vell.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${_pkg_out}/vell.1.gz DESTINATION share/man/man1)

# ---- The Debian package ---------------------------------------------------------
set(VELL_PACKAGE_CONTACT "vell maintainers <maintainers@users.noreply.c-seed-4bc1bc82.example>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vell)
set(CPACK_PACKAGE_VERSION ${VELL_VERSION})
set(CPACK_PACKAGE_CONTACT ${VELL_PACKAGE_CONTACT})
set(CPACK_PACKAGE_VENDOR "vell")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recompiles the Saturn game Saturn Kravelton and plays it")
set(CPACK_PACKAGE_DESCRIPTION
    "vell turns one Sega Saturn game, Saturn Kravelton, into native code on
your own computer and plays it. Given a dump of your own disc (cue/bin,
ISO+WAV or CHD), it identifies the edition, finds the game's SH-2 functions
by static analysis, writes one C function for each, compiles them with the
TinyCC that ships with it and runs the game on a model of the Saturn in
which the recompiled code takes over wherever the code is unchanged.
No BIOS is needed.
.
The launcher lists the discs of a games folder, builds the chosen game and
plays it. A small sample disc made for vell is included, to try it without
the game. Command-line tools identify, list and convert disc images.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Where Debian puts emulators; "games" would want the program in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Dependencies from the ELF files themselves: SDL2 and the C++ run time for vell,
# the C library for vell-tcc. vell-tcc links modules with -nostdlib against the
# libtcc1.a shipped beside it, so it needs no C library development files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# The install tree puts the program's folder in bin/; the package moves it to
# /usr/lib/vell/ and adds what a Debian package carries in /usr/share/doc/vell/.
string(TIMESTAMP VELL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${_pkg_src}/changelog.in ${_pkg_out}/changelog @ONLY)
set(CPACK_VELL_PACKAGING_SOURCE ${_pkg_src})
set(CPACK_VELL_PACKAGING_OUT ${_pkg_out})
set(CPACK_VELL_GZIP ${VELL_GZIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_layout.cmake)

include(CPack)
