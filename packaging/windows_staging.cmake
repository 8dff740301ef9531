# Run by cpack -G ZIP on the files it has installed into its staging folder, before it
# packs them: the programs come up out of bin/, and every document becomes a text file
# beside them that Notepad shows as it is meant (CR LF line ends).
set(top "${CPACK_TEMPORARY_DIRECTORY}")

file(GLOB programs "${top}/bin/*.exe")
foreach(program IN LISTS programs)
  get_filename_component(name "${program}" NAME)
  file(RENAME "${program}" "${top}/${name}")
endforeach()

# to_text NAME TEXT: writes TEXT into the staging folder as NAME, with CR LF line ends.
function(to_text name text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${top}/${name}" "${text}")
endfunction()

# Each man page as `man` lays it out in 80 columns, without hyphenation (which groff
# shows as a character of its own) and without the overstrikes that make bold.
file(GLOB pages "${top}/share/man/man1/*.1")
foreach(page IN LISTS pages)
  get_filename_component(name "${page}" NAME_WE)
  if(CPACK_SUITE_GROFF)
    execute_process(COMMAND "${CPACK_SUITE_GROFF}" -man -Tutf8 -rHY=0 -P-c -P-b -P-u "${page}"
                    OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
  else()
    file(READ "${page}" text)
  endif()
  to_text(${name}.txt "${text}")
endforeach()

file(READ "${top}/share/doc/${CPACK_PACKAGE_NAME}/copyright" text)
to_text(COPYRIGHT.txt "${text}")
# The README of the zip is written for Windows users; the project's README.md speaks
# of building on Linux.
file(READ "${CPACK_SUITE_SOURCE_DIR}/packaging/windows.txt.in" text)
string(CONFIGURE "${text}" text @ONLY)
to_text(README.txt "${text}")

file(REMOVE_RECURSE "${top}/bin" "${top}/share")
