# Run by CPack once the install tree is staged, before the package is made:
# moves the program's folder from usr/bin/ to usr/lib/vell/ (it finds its files
# beside itself, so they stay together), links usr/bin/vell to it and adds the
# copyright file and the changelog.

# Without dpkg-shlibdeps CPack would quietly make a package that depends on nothing.
find_program(shlibdeps dpkg-shlibdeps)
if(NOT shlibdeps)
  message(FATAL_ERROR "package: dpkg-shlibdeps, which works out the dependencies, is missing "
                      "(install dpkg-dev, or run scripts/setup.sh)")
endif()

set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT EXISTS ${root}/bin/vell)
  message(FATAL_ERROR "package layout: ${root}/bin/vell not staged")
endif()

file(MAKE_DIRECTORY ${root}/lib)
file(RENAME ${root}/bin ${root}/lib/vell)
file(MAKE_DIRECTORY ${root}/bin)
file(CREATE_LINK ../lib/vell/vell ${root}/bin/vell SYMBOLIC)

set(doc ${root}/share/doc/vell)
file(MAKE_DIRECTORY ${doc})
file(COPY_FILE ${CPACK_VELL_PACKAGING_SOURCE}/copyright ${doc}/copyright)
execute_process(
  COMMAND ${CPACK_VELL_GZIP} -9n -c ${CPACK_VELL_PACKAGING_OUT}/changelog
  OUTPUT_FILE ${doc}/changelog.gz
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "package layout: could not compress the changelog")
endif()

# Files get 0644 and folders 0755 whatever the builder's umask, programs 0755.
file(GLOB_RECURSE files LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/usr/*)
foreach(f ${files})
  if(IS_SYMLINK ${f})
    continue()
  elseif(IS_DIRECTORY ${f})
    file(CHMOD ${f} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  elseif(f MATCHES "/lib/vell/(vell|vell-tcc)$")
    file(CHMOD ${f} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${f} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
