# The icon table: generated at build time from icons.list, drawings/ and the pinned
# Lucide release that scripts/setup installs (never downloaded by the build).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VELAN_ICON_DIR ${CMAKE_CURRENT_LIST_DIR})
file(STRINGS ${VELAN_ICON_DIR}/lucide.pin VELAN_LUCIDE_PIN REGEX "^version=")
string(REGEX REPLACE "^version=" "" VELAN_LUCIDE_VERSION "${VELAN_LUCIDE_PIN}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELAN_ICON_DIR}/lucide.pin)

# The same default folder as scripts/setup.
if(DEFINED ENV{VELAN_LUCIDE_DIR})
  set(lucide_default "$ENV{VELAN_LUCIDE_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(lucide_default "$ENV{XDG_CACHE_HOME}/velan/lucide-static-${VELAN_LUCIDE_VERSION}")
else()
  set(lucide_default "$ENV{HOME}/.cache/velan/lucide-static-${VELAN_LUCIDE_VERSION}")
endif()
set(VELAN_LUCIDE_DIR "${lucide_default}" CACHE PATH "The unpacked lucide-static package")
if(NOT EXISTS "${VELAN_LUCIDE_DIR}/package.json")
  message(FATAL_ERROR "Lucide ${VELAN_LUCIDE_VERSION} is not installed in ${VELAN_LUCIDE_DIR}; run scripts/setup")
endif()

set(icon_out ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(GLOB icon_drawings CONFIGURE_DEPENDS ${VELAN_ICON_DIR}/drawings/*.svg)
add_custom_command(
  OUTPUT ${icon_out}/shell/art/icons.h ${icon_out}/shell/art/icons.cpp
  COMMAND Python3::Interpreter ${VELAN_ICON_DIR}/make_icons.py
    --list ${VELAN_ICON_DIR}/icons.list --drawings ${VELAN_ICON_DIR}/drawings
    --lucide ${VELAN_LUCIDE_DIR} --version ${VELAN_LUCIDE_VERSION}
    --header ${icon_out}/shell/art/icons.h --source ${icon_out}/shell/art/icons.cpp
  DEPENDS ${VELAN_ICON_DIR}/make_icons.py ${VELAN_ICON_DIR}/icons.list ${VELAN_ICON_DIR}/lucide.pin
    ${icon_drawings} ${VELAN_LUCIDE_DIR}/package.json
  COMMENT "Generating the icon table from Lucide ${VELAN_LUCIDE_VERSION}"
  VERBATIM)
target_sources(velan_app PRIVATE ${icon_out}/shell/art/icons.h ${icon_out}/shell/art/icons.cpp)
target_include_directories(velan_app PUBLIC ${icon_out})
