# The brand glyph tables: generated at build time from brands.list, services.list, networks.list,
# drawings/ and the pinned Simple Icons release that scripts/setup installs (never downloaded by the build).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VELAN_BRANDS_DIR ${CMAKE_CURRENT_LIST_DIR})
velan_pinned_package(VELAN_SIMPLE_ICONS ${VELAN_BRANDS_DIR}/simple-icons.pin simple-icons VELAN_SIMPLE_ICONS_DIR package.json)

set(brands_out ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(GLOB brand_drawings CONFIGURE_DEPENDS ${VELAN_BRANDS_DIR}/drawings/*.svg)
add_custom_command(
  OUTPUT ${brands_out}/plugins/brands/brand_glyphs.h ${brands_out}/plugins/brands/brand_glyphs.cpp
  COMMAND Python3::Interpreter ${VELAN_BRANDS_DIR}/make_brands.py
    --list ${VELAN_BRANDS_DIR}/brands.list --services ${VELAN_BRANDS_DIR}/services.list
    --networks ${VELAN_BRANDS_DIR}/networks.list
    --drawings ${VELAN_BRANDS_DIR}/drawings
    --package ${VELAN_SIMPLE_ICONS_DIR} --version ${VELAN_SIMPLE_ICONS_VERSION}
    --header ${brands_out}/plugins/brands/brand_glyphs.h --source ${brands_out}/plugins/brands/brand_glyphs.cpp
  DEPENDS ${VELAN_BRANDS_DIR}/make_brands.py ${VELAN_BRANDS_DIR}/../../shell/art/make_icons.py
    ${VELAN_BRANDS_DIR}/brands.list ${VELAN_BRANDS_DIR}/services.list ${VELAN_BRANDS_DIR}/networks.list ${VELAN_BRANDS_DIR}/simple-icons.pin
    ${brand_drawings} ${VELAN_SIMPLE_ICONS_DIR}/package.json
  COMMENT "Generating the brand glyph table from Simple Icons ${VELAN_SIMPLE_ICONS_VERSION}"
  VERBATIM)
target_sources(velan_app PRIVATE ${brands_out}/plugins/brands/brand_glyphs.h ${brands_out}/plugins/brands/brand_glyphs.cpp)
target_include_directories(velan_app PUBLIC ${brands_out})
