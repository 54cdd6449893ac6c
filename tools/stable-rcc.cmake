# Drops the comment lines rcc writes with a resource file's absolute path (cmake -DFILE=... -P),
# so the generated source does not depend on where the tree was cloned. What the resources hold,
# their names in the resource tree and every other line stay as rcc wrote them.
file(READ "${FILE}" text)
string(REGEX REPLACE "\n[ ]*// /[^\n]*" "" stable "${text}")
if(NOT stable STREQUAL text)
  file(WRITE "${FILE}" "${stable}")
endif()
