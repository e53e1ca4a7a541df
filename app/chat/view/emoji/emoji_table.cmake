# The emoji panel's table: generated at build time from Unicode's emoji-test.txt, which
# Debian's unicode-data installs (scripts/setup); never downloaded by the build, never committed.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VELAN_EMOJI_TEST "/usr/share/unicode/emoji/emoji-test.txt" CACHE FILEPATH "Unicode's emoji-test.txt")
if(NOT EXISTS ${VELAN_EMOJI_TEST})
  message(FATAL_ERROR "${VELAN_EMOJI_TEST} is missing: scripts/setup installs it (Debian's unicode-data)")
endif()
set(VELAN_EMOJI_DIR ${CMAKE_CURRENT_LIST_DIR})
set(emoji_out ${CMAKE_CURRENT_BINARY_DIR}/generated/chat/view/emoji/emoji_table.cpp)
add_custom_command(
  OUTPUT ${emoji_out}
  COMMAND Python3::Interpreter ${VELAN_EMOJI_DIR}/make_emoji_table.py --source ${VELAN_EMOJI_TEST} --output ${emoji_out}
  DEPENDS ${VELAN_EMOJI_DIR}/make_emoji_table.py ${VELAN_EMOJI_TEST}
  COMMENT "Generating the emoji table from ${VELAN_EMOJI_TEST}"
  VERBATIM)
target_sources(velan_app PRIVATE ${emoji_out})
