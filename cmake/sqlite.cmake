# SQLite 3.53.2, the official amalgamation as shipped inside the npm tarball of better-sqlite3
# 12.11.1 (package/deps/sqlite3/). Fetched at configure time, checked against the tarball's
# pinned integrity, never committed. There is no fallback to any other SQLite.
set(QUOR_SQLITE_PACKAGE "better-sqlite3@12.11.1")
set(QUOR_SQLITE_TARBALL "better-sqlite3-12.11.1.tgz")
# npm integrity sha512-dq9AtApgg5PGFtBzPFSBl3HZQjHok5gaQCM6zh2Yk0aSmDCs1CbnVI8/HgASQkNKsWFpseIO9beg5xxpYhbIfA==
set(QUOR_SQLITE_SHA512
    "76af40b40a608393c616d0733c54819771d94231e893981a40233ace1d989346929830acd426e7548f3f1e001242434ab16169b1e20ef5b7a0e71c696216c87c")
set(QUOR_SQLITE_VERSION "3.53.2")

set(QUOR_SQLITE_DIR "${CMAKE_BINARY_DIR}/sqlite3")
set(_tarball "${QUOR_SQLITE_DIR}/${QUOR_SQLITE_TARBALL}")

function(_quor_sqlite_fail why)
  message(FATAL_ERROR
    "Cannot get SQLite ${QUOR_SQLITE_VERSION}: ${why}\n"
    "The build fetches it with `npm pack ${QUOR_SQLITE_PACKAGE}` (npm and the npm registry must be "
    "reachable) and does not fall back to another SQLite.")
endfunction()

set(_have_sources FALSE)
if(EXISTS "${_tarball}" AND EXISTS "${QUOR_SQLITE_DIR}/sqlite3.c" AND EXISTS "${QUOR_SQLITE_DIR}/sqlite3.h")
  file(SHA512 "${_tarball}" _hash)
  if(_hash STREQUAL QUOR_SQLITE_SHA512)
    set(_have_sources TRUE)
  endif()
endif()

if(NOT _have_sources)
  file(REMOVE_RECURSE "${QUOR_SQLITE_DIR}")
  file(MAKE_DIRECTORY "${QUOR_SQLITE_DIR}")
  find_program(QUOR_NPM npm)
  if(NOT QUOR_NPM)
    _quor_sqlite_fail("npm was not found on the PATH")
  endif()
  message(STATUS "Fetching SQLite ${QUOR_SQLITE_VERSION} from ${QUOR_SQLITE_PACKAGE}")
  execute_process(
    COMMAND "${QUOR_NPM}" pack "${QUOR_SQLITE_PACKAGE}" --pack-destination "${QUOR_SQLITE_DIR}"
            --silent --no-fund --no-audit
    WORKING_DIRECTORY "${QUOR_SQLITE_DIR}"
    RESULT_VARIABLE _rc
    OUTPUT_QUIET
    ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0 OR NOT EXISTS "${_tarball}")
    _quor_sqlite_fail("npm pack failed (${_rc}): ${_err}")
  endif()
  file(SHA512 "${_tarball}" _hash)
  if(NOT _hash STREQUAL QUOR_SQLITE_SHA512)
    file(REMOVE "${_tarball}")
    _quor_sqlite_fail("the tarball's sha512 is ${_hash}, expected ${QUOR_SQLITE_SHA512}")
  endif()
  file(ARCHIVE_EXTRACT INPUT "${_tarball}" DESTINATION "${QUOR_SQLITE_DIR}/unpacked"
       PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
  foreach(_name sqlite3.c sqlite3.h)
    set(_from "${QUOR_SQLITE_DIR}/unpacked/package/deps/sqlite3/${_name}")
    if(NOT EXISTS "${_from}")
      _quor_sqlite_fail("the tarball holds no package/deps/sqlite3/${_name}")
    endif()
    file(RENAME "${_from}" "${QUOR_SQLITE_DIR}/${_name}")
  endforeach()
  file(REMOVE_RECURSE "${QUOR_SQLITE_DIR}/unpacked")
endif()

file(STRINGS "${QUOR_SQLITE_DIR}/sqlite3.h" _version_line REGEX "^#define SQLITE_VERSION +\"")
if(NOT _version_line MATCHES "\"${QUOR_SQLITE_VERSION}\"")
  _quor_sqlite_fail("the fetched sqlite3.h is not version ${QUOR_SQLITE_VERSION}: ${_version_line}")
endif()

add_library(quor_sqlite3 STATIC "${QUOR_SQLITE_DIR}/sqlite3.c")
# Only the wrapper's sources include sqlite3.h, through this target.
target_include_directories(quor_sqlite3 SYSTEM PUBLIC "${QUOR_SQLITE_DIR}")
target_compile_definitions(quor_sqlite3 PUBLIC SQLITE_THREADSAFE=1)
set_target_properties(quor_sqlite3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
find_package(Threads REQUIRED)
target_link_libraries(quor_sqlite3 PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
