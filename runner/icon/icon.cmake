# The program's icon: drawn at build time from the product's mark into the hicolor
# sizes and as SVG beside the executable (bin/icons/hicolor/...), where the bundle
# tool finds it, and compiled into the host as the window's icon.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VELAN_PROGRAM_ICON velan-desktop)
set(VELAN_PROGRAM_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(program_icon_art ${CMAKE_SOURCE_DIR}/app/shell/art)
set(program_icon_svg ${CMAKE_CURRENT_BINARY_DIR}/generated/${VELAN_PROGRAM_ICON}.svg)
set(program_icon_dir ${CMAKE_BINARY_DIR}/bin/icons)

add_executable(velan_icon_render ${CMAKE_CURRENT_LIST_DIR}/render_icon.cpp)
target_link_libraries(velan_icon_render PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(velan_icon_render PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(program_icon_files ${program_icon_dir}/hicolor/scalable/apps/${VELAN_PROGRAM_ICON}.svg)
foreach(size ${VELAN_PROGRAM_ICON_SIZES})
  list(APPEND program_icon_pngs ${program_icon_dir}/hicolor/${size}x${size}/apps/${VELAN_PROGRAM_ICON}.png)
endforeach()
add_custom_command(
  OUTPUT ${program_icon_pngs} ${program_icon_files}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/make_program_icon.py
    --drawing ${program_icon_art}/drawings/velan.svg --list ${program_icon_art}/icons.list
    --output ${program_icon_svg}
  COMMAND velan_icon_render ${program_icon_svg} ${program_icon_dir} ${VELAN_PROGRAM_ICON} ${VELAN_PROGRAM_ICON_SIZES}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_program_icon.py ${program_icon_art}/make_icons.py
    ${program_icon_art}/drawings/velan.svg ${program_icon_art}/icons.list velan_icon_render
  COMMENT "Drawing the program's icon"
  VERBATIM)
qt_add_resources(velan_runner program_icon PREFIX "/" BASE ${CMAKE_BINARY_DIR}/bin FILES ${program_icon_pngs})
target_sources(velan_runner PRIVATE ${program_icon_files})
