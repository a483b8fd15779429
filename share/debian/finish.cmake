# Run by CPack on the staged files before it makes the Debian package. A Debian package
# keeps its manual page and changelog compressed (gzip -9n, which stores no name or time,
# so the same files make the same package), its copyright beside them, and its lintian
# overrides under usr/share/lintian; make install leaves the man page as it is. Modes are
# set here, not taken from the checkout, whose umask may have been any.
set(share "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share")
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(enterable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
find_program(GZIP gzip REQUIRED)

function(place source target)
  get_filename_component(directory "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${directory}")
  file(CHMOD "${directory}" PERMISSIONS ${enterable})
  file(READ "${source}" text)
  file(WRITE "${target}" "${text}")
  file(CHMOD "${target}" PERMISSIONS ${readable})
endfunction()

place("${CPACK_QUANDRIX_CHANGELOG}" "${share}/doc/quandrix/changelog.Debian")
place("${CPACK_QUANDRIX_SOURCE}/share/debian/copyright" "${share}/doc/quandrix/copyright")
place("${CPACK_QUANDRIX_SOURCE}/share/debian/lintian-overrides" "${share}/lintian/overrides/quandrix")
file(CHMOD "${share}/lintian" PERMISSIONS ${enterable})
foreach(page man/man6/quandrix.6 doc/quandrix/changelog.Debian)
  execute_process(COMMAND ${GZIP} -9nf "${share}/${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
