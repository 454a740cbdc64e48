# Read by cpack before it makes a package.  Unless the caller sets
# SOURCE_DATE_EPOCH, every time stamp in the package is the time of the
# last commit, so that two builds of one commit give the same package.
# Outside a git checkout the time stamps are those of the build.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_MARIGOLD_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE marigold_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE marigold_git_result ERROR_QUIET)
  if(marigold_git_result EQUAL 0 AND marigold_commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${marigold_commit_time}")
  endif()
endif()
