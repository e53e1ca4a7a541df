# The icon table: generated at build time from icons.list, drawings/ and the pinned
# Lucide release that scripts/setup installs (never downloaded by the build).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VELAN_ICON_DIR ${CMAKE_CURRENT_LIST_DIR})
velan_pinned_package(VELAN_LUCIDE ${VELAN_ICON_DIR}/lucide.pin lucide-static VELAN_LUCIDE_DIR package.json)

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
