# The reference the note service's records are checked against: Thrift's generated code for the
# hand-written interface definition beside this file, generated at build time into edam_oracle.
find_program(FOLIVO_THRIFT_COMPILER thrift REQUIRED)
set(FOLIVO_EDAM_ORACLE_DIR ${CMAKE_BINARY_DIR}/edam_oracle)
set(FOLIVO_EDAM_ORACLE_SOURCES ${FOLIVO_EDAM_ORACLE_DIR}/edam_types.cpp ${FOLIVO_EDAM_ORACLE_DIR}/UserStore.cpp
                                ${FOLIVO_EDAM_ORACLE_DIR}/NoteStore.cpp)
add_custom_command(OUTPUT ${FOLIVO_EDAM_ORACLE_SOURCES}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${FOLIVO_EDAM_ORACLE_DIR}
                   COMMAND ${FOLIVO_THRIFT_COMPILER} --gen cpp:no_skeleton -out ${FOLIVO_EDAM_ORACLE_DIR}
                           ${CMAKE_CURRENT_LIST_DIR}/edam.thrift
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/edam.thrift VERBATIM)
add_library(edam_oracle STATIC EXCLUDE_FROM_ALL ${FOLIVO_EDAM_ORACLE_SOURCES})
target_include_directories(edam_oracle PUBLIC ${FOLIVO_EDAM_ORACLE_DIR})
target_link_libraries(edam_oracle PUBLIC PkgConfig::THRIFT)
# Generated code: its warnings are the generator's, not ours to mend.
target_compile_options(edam_oracle PRIVATE -w)

# The same definition generated for Python: the loopback service the tests start
# (tests/support/edam-loopback.py) serves the user and note stores through it.
set(FOLIVO_EDAM_PY_DIR ${CMAKE_BINARY_DIR}/edam_py)
add_custom_command(OUTPUT ${FOLIVO_EDAM_PY_DIR}/edam/UserStore.py ${FOLIVO_EDAM_PY_DIR}/edam/NoteStore.py
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${FOLIVO_EDAM_PY_DIR}
                   COMMAND ${FOLIVO_THRIFT_COMPILER} --gen py -out ${FOLIVO_EDAM_PY_DIR} ${CMAKE_CURRENT_LIST_DIR}/edam.thrift
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/edam.thrift VERBATIM)
add_custom_target(edam_py DEPENDS ${FOLIVO_EDAM_PY_DIR}/edam/UserStore.py ${FOLIVO_EDAM_PY_DIR}/edam/NoteStore.py)
