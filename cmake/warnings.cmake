# The warnings every target of the project compiles with. The strict set is what CI holds the tree
# to: narrowing conversions, a local shadowing another, and virtual-function slips are errors there.
set(VORLAN_WARNINGS -Wall -Wextra)
if(VORLAN_STRICT_WARNINGS)
  list(APPEND VORLAN_WARNINGS -Wconversion -Wshadow=local -Wnon-virtual-dtor -Woverloaded-virtual -Werror)
endif()
