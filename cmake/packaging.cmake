# Installs the man page and describes the two Debian packages:
#   wexel      the command and its terminal dialog (the C library; it reads terminfo itself)
#   wexel-gtk  the window module under lib/wexel/ (GTK 3)
# so that a machine without a desktop never pulls in GTK.
#
# CPack also runs this file once more, as a pre-build script, to add what only
# a Debian package carries (compressed man page, copyright, changelog);
# `cmake --install` stays a plain install under the prefix.

if(CPACK_TEMPORARY_DIRECTORY)
  # Inside CPack: every component's tree has been staged, not yet packed.
  file(GLOB component_dirs LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
  foreach(dir IN LISTS component_dirs)
    get_filename_component(component "${dir}" NAME)
    string(TOUPPER "${component}" component)
    set(package "${CPACK_DEBIAN_${component}_PACKAGE_NAME}")
    if(NOT IS_DIRECTORY "${dir}" OR NOT package)
      continue()
    endif()

    # Strip the way Debian's own tools do, dropping the compiler's notes too.
    file(GLOB_RECURSE files "${dir}/*")
    foreach(file IN LISTS files)
      file(READ "${file}" magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        execute_process(COMMAND "${CPACK_WEXEL_STRIP}" --strip-unneeded --remove-section=.comment
                                --remove-section=.note "${file}" COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()

    file(GLOB_RECURSE pages "${dir}/usr/share/man/*")
    foreach(page IN LISTS pages)
      if(NOT page MATCHES "\\.gz$")
        # -n leaves out the name and time stamp, so the package is reproducible.
        execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()

    set(doc "${dir}/usr/share/doc/${package}")
    file(MAKE_DIRECTORY "${doc}")
    file(COPY_FILE "${CPACK_WEXEL_DEBIAN_DOCS}/copyright" "${doc}/copyright")
    file(COPY_FILE "${CPACK_WEXEL_DEBIAN_DOCS}/changelog" "${doc}/changelog.Debian")
    execute_process(COMMAND gzip -9nf "${doc}/changelog.Debian" COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD "${doc}/copyright" "${doc}/changelog.Debian.gz"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  return()
endif()

include(GNUInstallDirs)

# The command's own files go with it into the main package.
if(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME)
  set(WEXEL_MAIN_COMPONENT "${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME}")
else()
  set(WEXEL_MAIN_COMPONENT Unspecified)
endif()
string(TOUPPER "${WEXEL_MAIN_COMPONENT}" main_component)

install(FILES "${PROJECT_SOURCE_DIR}/docs/wexel.1"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
        COMPONENT "${WEXEL_MAIN_COMPONENT}")
# The catalogues of the alert's own words, which the terminal and the window both say.
if(TARGET wexel_catalogues)
  install(DIRECTORY "${CMAKE_BINARY_DIR}/locale/" DESTINATION "${CMAKE_INSTALL_LOCALEDIR}"
          COMPONENT "${WEXEL_MAIN_COMPONENT}")
endif()
# The shells' completions, where bash-completion and zsh look for them by the command's name.
install(FILES "${PROJECT_SOURCE_DIR}/completions/wexel.bash"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME wexel
        COMPONENT "${WEXEL_MAIN_COMPONENT}")
install(FILES "${PROJECT_SOURCE_DIR}/completions/_wexel"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions"
        COMPONENT "${WEXEL_MAIN_COMPONENT}")

# The Debian revision comes from the top entry of the package changelog, which
# must describe this version.
set(CPACK_WEXEL_DEBIAN_DOCS "${PROJECT_SOURCE_DIR}/docs/debian")
file(STRINGS "${CPACK_WEXEL_DEBIAN_DOCS}/changelog" changelog_top LIMIT_COUNT 1)
if(changelog_top MATCHES "^wexel \\(([^-)]+)-([^)]+)\\)")
  set(changelog_version "${CMAKE_MATCH_1}")
  set(CPACK_DEBIAN_PACKAGE_RELEASE "${CMAKE_MATCH_2}")
endif()
if(NOT changelog_version STREQUAL PROJECT_VERSION)
  message(WARNING "docs/debian/changelog has no entry for ${PROJECT_VERSION}; the packages will carry a stale changelog")
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
endif()

set(WEXEL_PACKAGE_CONTACT "wexel maintainers <maintainers@wexel.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wexel)
set(CPACK_PACKAGE_VENDOR "wexel maintainers")
set(CPACK_PACKAGE_CONTACT "${WEXEL_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_WEXEL_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_FILE}")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Each package's description below starts with its own synopsis; the shared
# summary would otherwise be put in front of both.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")

set(CPACK_DEBIAN_${main_component}_PACKAGE_NAME wexel)
set(CPACK_DEBIAN_${main_component}_DESCRIPTION
"ask a question from a shell script in an alert
wexel shows a message with up to three buttons, waits until the person at the
screen presses one, prints the button's label and exits with its number, so
a shell script can branch on the answer. It can add a line of text to fill in.
.
On a desktop the alert is a window, drawn by the wexel-gtk package; without a
display, over SSH or on a console, it is a dialog on the terminal.")

set(CPACK_COMPONENTS_ALL "${WEXEL_MAIN_COMPONENT}")
if(TARGET wexel-gtk)
  list(APPEND CPACK_COMPONENTS_ALL gtk)
  set(CPACK_DEBIAN_${main_component}_PACKAGE_RECOMMENDS wexel-gtk)
  set(CPACK_DEBIAN_GTK_PACKAGE_NAME wexel-gtk)
  set(CPACK_DEBIAN_GTK_PACKAGE_SECTION x11)
  # Opened at run time, so the shared library dependencies do not name it:
  # a modal alert on a wlroots compositor or kwin is an overlay through it,
  # and without it a plain window.
  set(CPACK_DEBIAN_GTK_PACKAGE_RECOMMENDS libgtk-layer-shell0)
  # The module is loaded by the wexel command alone, which refuses one that
  # speaks another version of the contract between them.
  set(CPACK_COMPONENT_GTK_DEPENDS "${WEXEL_MAIN_COMPONENT}")
  set(CPACK_DEBIAN_GTK_DESCRIPTION
"window module for wexel alerts
wexel asks a question from a shell script in an alert. This package lets it
show the alert as a GTK 3 window on an X11 or Wayland display, with the
desktop's fonts, input methods and accessibility. Without it, wexel asks on
the terminal.")
endif()

include(CPack)
