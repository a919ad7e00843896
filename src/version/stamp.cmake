# Writes the version inputs of the program into OUTPUT (from TEMPLATE),
# touching it only when they changed, so an unchanged checkout relinks nothing.
#
#   cmake -DSOURCE_DIR=... -DTEMPLATE=... -DOUTPUT=... [-DSTAMP=v1.0.3]
#         [-DCOMMIT=...] [-DBUILT=...] [-DGIT=git] -P stamp.cmake
#
# A stamped build (STAMP given) carries the three texts as given. Otherwise the
# checkout's revision and whether its working tree has uncommitted changes
# become the build record; a source tree that is not a git checkout, or a
# machine without git, gives no record at all.

cmake_minimum_required(VERSION 3.25)

# A C++ string literal holding value byte for byte.
function(cxx_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

cxx_literal(STAMP_LITERAL "${STAMP}")
cxx_literal(COMMIT_LITERAL "${COMMIT}")
cxx_literal(BUILT_LITERAL "${BUILT}")

set(RECORD "std::nullopt")
if("${STAMP}" STREQUAL "" AND EXISTS "${SOURCE_DIR}/.git")
  if(NOT GIT)
    find_program(GIT git)
  endif()
  if(GIT)
    execute_process(
      COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --verify HEAD
      RESULT_VARIABLE rev_failed
      OUTPUT_VARIABLE revision
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
    if(NOT rev_failed AND revision MATCHES "^[0-9a-f]+$")
      # No optional locks: a build must never get in the way of the user's
      # own git commands by refreshing the index.
      execute_process(
        COMMAND "${GIT}" --no-optional-locks -C "${SOURCE_DIR}" status --porcelain
        RESULT_VARIABLE status_failed
        OUTPUT_VARIABLE changes
        ERROR_QUIET)
      if(NOT status_failed)
        if("${changes}" STREQUAL "")
          set(modified "false")
        else()
          set(modified "true")
        endif()
        set(RECORD "BuildInfo{\"(devel)\", {{\"vcs\", \"git\"}, {\"vcs.revision\", \"${revision}\"}, {\"vcs.modified\", \"${modified}\"}}}")
      endif()
    endif()
  endif()
endif()

configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
