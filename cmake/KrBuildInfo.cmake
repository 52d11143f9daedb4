# Install folders and the build facts compiled into the programs: the version
# (from project()), and where the plug-in and its data sit relative to the
# installed programs, so an installed tree works wherever it is unpacked.
# Debian's multiarch library folder for every prefix (GNUInstallDirs only uses
# it for /usr), so the folder compiled in is the same for `cmake --install`
# and for the package. A CMAKE_INSTALL_LIBDIR given by hand still wins.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
set(KR_PACKAGE_NAME roland-cj70)
set(KR_INSTALL_PKGDATADIR "${CMAKE_INSTALL_DATADIR}/${KR_PACKAGE_NAME}")
set(KR_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/${KR_PACKAGE_NAME}")

# Relative paths from the program folder; both are relative, so they hold for
# any prefix and for a package unpacked into a scratch folder.
file(RELATIVE_PATH KR_REL_BIN_TO_LIB "/p/${CMAKE_INSTALL_BINDIR}" "/p/${CMAKE_INSTALL_LIBDIR}")
file(RELATIVE_PATH KR_REL_BIN_TO_DATA "/p/${CMAKE_INSTALL_BINDIR}" "/p/${KR_INSTALL_PKGDATADIR}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/kr_build_info.h.in ${CMAKE_BINARY_DIR}/generated/kr_build_info.h @ONLY)
add_library(kr_build_info INTERFACE)
target_include_directories(kr_build_info INTERFACE ${CMAKE_BINARY_DIR}/generated)
