# Run by cpack on the files it has installed into its staging folder, before it packs
# them: what a Debian package carries beyond `cmake --install`, whose man pages stay
# plain so that an install into any prefix reads and compares as the sources do.
find_program(GZIP gzip REQUIRED)
set(staging "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${staging}/share/doc/${CPACK_PACKAGE_NAME}")

file(COPY "${CPACK_SUITE_CHANGELOG}" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The programs come stripped; the compiler's version note in .comment goes too.
find_program(OBJCOPY objcopy REQUIRED)
file(GLOB programs "${staging}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${OBJCOPY}" --remove-section=.comment "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# zema-s prints its statistics page's heading as it has always read, misspelling
# included ("Occurances"); lintian is told so.
file(READ "${CPACK_SUITE_LINTIAN_OVERRIDES}" overrides)
file(WRITE "${staging}/share/lintian/overrides/${CPACK_PACKAGE_NAME}" "${overrides}")
file(CHMOD "${staging}/share/lintian/overrides/${CPACK_PACKAGE_NAME}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Debian wants them compressed at the highest level, without a name or a time stamp,
# so that the same sources give the same package.
file(GLOB pages "${staging}/share/man/man1/*.1")
foreach(file IN LISTS pages ITEMS "${doc}/changelog")
  execute_process(COMMAND "${GZIP}" -n -9 -f "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The folders the install made take the umask of whoever packs; a package's are 755.
# (CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS leaves the ones above a file alone.)
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(folders "${CPACK_TEMPORARY_DIRECTORY}")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}")
    list(APPEND folders "${entry}")
  endif()
endforeach()
file(CHMOD ${folders} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
