# The Windows package of a cross-build (scripts/build-windows.sh): `cpack -G ZIP` in
# the build folder packs kry-suite-VERSION-win64.zip, one folder of that name holding
# the six programs beside the documents as plain text with CR LF line ends. The folder
# is flat, as Windows programs are unpacked; packaging/windows_staging.cmake moves
# what `cmake --install` put into bin/ and share/ up into it.
if(NOT WIN32)
  return()
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/windows_staging.cmake)
set(CPACK_SUITE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
# The man pages go in as the text `man` shows; without groff, as their sources.
find_program(SUITE_GROFF groff)
set(CPACK_SUITE_GROFF "${SUITE_GROFF}")
