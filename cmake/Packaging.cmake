# What the program installs for a desktop besides itself, and the Debian package that carries
# it all: `cpack -G DEB` in a build directory (`make package` from the top).

# The project has no public web site yet. The home page is named in one place; the AppStream
# description points at it and expects the README's screenshot (docs/screenshot.png) to be
# served as <home page>/screenshot.png.
set(ZANDREL_HOMEPAGE "https://zandrel.example.org" CACHE STRING "Home page of the project")
set(ZANDREL_APP_ID "org.example.zandrel" CACHE STRING "AppStream component id, reverse-DNS")
set(ZANDREL_MAINTAINER "Zandrel developers <zandrel@example.org>" CACHE STRING
    "Maintainer of the Debian package")
# The date of the release that PROJECT_VERSION names, as data/changelog gives it.
set(ZANDREL_RELEASE_DATE "2026-12-21")

# The package's build (`make package`, tools/package-check.sh) compiles and links with Debian's
# hardening flags as dpkg-buildflags gives them with every hardening feature on. Stack clash and
# control-flow protection are added where the compiler has them and dpkg-buildflags does not give
# them (Debian 12's does not yet).
option(ZANDREL_HARDENING "Build with Debian's hardening flags" OFF)
if(ZANDREL_HARDENING)
    find_program(ZANDREL_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${ZANDREL_DPKG_BUILDFLAGS} --get ${kind}
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(ZANDREL_${kind} UNIX_COMMAND "${flags}")
    endforeach()
    add_compile_options(${ZANDREL_CPPFLAGS} ${ZANDREL_CXXFLAGS})
    add_link_options(${ZANDREL_LDFLAGS})
    include(CheckCXXCompilerFlag)
    check_cxx_compiler_flag(-fstack-clash-protection ZANDREL_HAS_STACK_CLASH_PROTECTION)
    check_cxx_compiler_flag(-fcf-protection ZANDREL_HAS_CF_PROTECTION)
    if(ZANDREL_HAS_STACK_CLASH_PROTECTION AND
        NOT "-fstack-clash-protection" IN_LIST ZANDREL_CXXFLAGS)
        add_compile_options(-fstack-clash-protection)
    endif()
    if(ZANDREL_HAS_CF_PROTECTION AND NOT "-fcf-protection" IN_LIST ZANDREL_CXXFLAGS)
        add_compile_options(-fcf-protection)
    endif()
endif()

# The package's changelog must describe the version that is built.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/changelog ZANDREL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ZANDREL_CHANGELOG_TOP MATCHES "^zandrel \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "data/changelog does not start with version ${PROJECT_VERSION}")
endif()

# Debian wants the copyright and the changelog under /usr/share/doc/<package>, the changelog
# compressed without a time stamp so that builds are reproducible. The README goes beside them,
# where the About box and the manual page send a person, with the screenshot it shows.
set(ZANDREL_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${ZANDREL_CHANGELOG_GZ}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/data/changelog > ${ZANDREL_CHANGELOG_GZ}
    DEPENDS ${PROJECT_SOURCE_DIR}/data/changelog
    COMMENT "Compressing the changelog")
add_custom_target(zandrel_changelog ALL DEPENDS ${ZANDREL_CHANGELOG_GZ})
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright ${ZANDREL_CHANGELOG_GZ}
    ${PROJECT_SOURCE_DIR}/README.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zandrel)
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshot.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zandrel/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zandrel)
set(CPACK_PACKAGE_VENDOR "Zandrel developers")
set(CPACK_PACKAGE_CONTACT "${ZANDREL_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ZANDREL_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hex battlefield with a line-of-sight tool")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZANDREL_MAINTAINER}")
# The manual page is in section 6, games; the package is not in Debian's games section, which
# wants its programs in /usr/games, while this one lives in /usr/bin with other desktop programs.
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this text and indents each line as a control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Zandrel is a small desktop program: a battlefield of 305 hexagonal
cells that you paint with eleven kinds of terrain, one combat unit that you
turn and step from cell to cell, and a targeting tool. Drag a line of sight
from the unit to any cell and Zandrel traces the hexes the line crosses and
shows the range, the angle and how much the terrain on the way hides the
target. Maps are saved to and loaded from files.")
# The shared libraries the program links, as dpkg-shlibdeps finds them; and the Qt platform
# plugin for Wayland, so that the program opens on a Wayland desktop without XWayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland")

include(CPack)
