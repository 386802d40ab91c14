# The Debian package, built with `cpack -G DEB` in the build folder (see
# scripts/package.sh): one package "zarnel" with the zarnel tool, the Brellin
# window, its menu entry, archive types, icon, AppStream data and manual pages.
# The static library, its headers and its CMake package (the install component
# "Development") are for building other programs from source and stay out of it.
# Included at the end of the top-level CMakeLists.txt, after every install().

set(CPACK_PACKAGE_NAME zarnel)
set(CPACK_PACKAGE_VENDOR "Zarnel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zarnel maintainers <maintainers@zarnel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LHA (.lzh) archiver: command-line tool and Brellin window")
set(CPACK_PACKAGE_DESCRIPTION
  "Zarnel lists, creates, extends, extracts, tests and deletes entries of LHA
archives (.lzh, .lha), as LHa for UNIX users know it: its command letters
and options work too. It writes the -lh0-, -lh1-, -lh5-, -lh6- and -lh7-
methods with header levels 0, 1 and 2 and the files' Unix permissions,
owners, times, folders and symbolic links; it reads what other LHA tools
write (-lh4- to -lh7-, levels 0 to 3), LArc archives and LHA
self-extractors, and keeps extraction inside the target folder.
.
The package holds the command-line tool zarnel and Brellin, a window that
compresses, expands and deletes by drag and drop, with its menu entry and the
LHA archive types, so that opening an .lzh file starts it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are those of the programs' shared libraries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Every install component but the developers' one, in one package.
get_cmake_property(_zarnel_components COMPONENTS)
list(REMOVE_ITEM _zarnel_components Development)
set(CPACK_COMPONENTS_ALL ${_zarnel_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

include(CPack)
