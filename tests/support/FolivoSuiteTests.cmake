# Run by CTest before testing (see folivo_discover_suites in tests/CMakeLists.txt): lists the
# binary's tests that FILTER selects and writes CTEST_FILE, one CTest test per GoogleTest suite,
# named after the suite and running exactly that suite's selected tests in one process.
#
# Inputs (-D or set before include): EXECUTABLE, WORKING_DIR, FILTER, PROPERTIES (a list of
# property/value pairs), CTEST_FILE, TIMEOUT (seconds the listing may take).
#
# A listing that fails or times out writes a test that fails with the listing's output, so a
# binary that crashes at start is a failed run rather than a run with its tests missing.

execute_process(
  COMMAND "${EXECUTABLE}" --gtest_list_tests "--gtest_filter=${FILTER}"
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT ${TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listing_result)

get_filename_component(binary_name "${EXECUTABLE}" NAME)
set(script "")
if(NOT listing_result EQUAL 0)
  string(REGEX REPLACE "[]'\\[]" "" listing_errors "${listing_errors}")
  string(APPEND script
    "add_test([==[${binary_name}_LISTING_FAILED]==] /bin/sh -c [==[echo '${binary_name} "
    "--gtest_list_tests failed (${listing_result}): ${listing_errors}' >&2; exit 1]==])\n")
  file(WRITE "${CTEST_FILE}" "${script}")
  return()
endif()

# The listing names a suite on a line of its own ("Suite." or "Prefix/Suite/0.  # TypeParam = T")
# and its tests below it, indented ("  Name" or "  Name/3  # GetParam() = ...").
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ ]+#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(APPEND suites "${suite}")
    set(tests_${key} "")
  elseif(line MATCHES "^  ([^ ]+)$" AND suite)
    list(APPEND tests_${key} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

set(property_text "")
foreach(value IN LISTS PROPERTIES)
  string(APPEND property_text " [==[${value}]==]")
endforeach()
list(REMOVE_DUPLICATES suites)
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  if(NOT tests_${key})
    continue()
  endif()
  string(JOIN ":" selected ${tests_${key}})
  string(APPEND script
    "add_test([==[${suite}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${selected}]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    "${property_text})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
