# Run by cpack after it has installed the files to package and before it
# packs them (CPACK_PRE_BUILD_SCRIPTS). The staged tree takes nothing from
# the builder: every folder is 0755 whatever the umask (install() sets the
# files' own modes, not the folders'), and with SOURCE_DATE_EPOCH set every
# entry takes that time instead of the build's.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
set(folders "${CPACK_TEMPORARY_DIRECTORY}")
foreach(entry IN LISTS staged)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    list(APPEND folders "${entry}")
  endif()
endforeach()
file(CHMOD ${folders} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${staged} ${folders}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
