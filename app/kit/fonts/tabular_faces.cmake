# Copies of Inter (Debian's fonts-inter) whose digits are its tabular ones, made at build
# time and compiled into the kit under "fonts/tabular/": the styles that ask for tabular
# figures draw with them, as this Qt cannot turn on a font feature.
include(${CMAKE_SOURCE_DIR}/cmake/font_python.cmake)
set(VELAN_TABULAR_TOOL ${CMAKE_CURRENT_LIST_DIR}/make_tabular_face.py)
set(tabular_faces "")
foreach(weight Regular Medium SemiBold Bold)
  find_file(VELAN_INTER_${weight} Inter-${weight}.otf PATHS /usr/share/fonts/opentype/inter NO_DEFAULT_PATH)
  if(NOT VELAN_INTER_${weight})
    message(FATAL_ERROR "Inter ${weight} (fonts-inter) is missing; run scripts/setup")
  endif()
  set(face ${CMAKE_CURRENT_BINARY_DIR}/tabular/inter-tabular-${weight}.otf)
  add_custom_command(OUTPUT ${face}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/tabular
    COMMAND ${VELAN_FONT_PYTHON} ${VELAN_TABULAR_TOOL} ${VELAN_INTER_${weight}} ${face} "Velan Inter Tabular"
    DEPENDS ${VELAN_TABULAR_TOOL} ${VELAN_INTER_${weight}}
    COMMENT "Making Inter ${weight} with tabular figures"
    VERBATIM)
  set_source_files_properties(${face} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS fonts/tabular/inter-${weight}.otf)
  list(APPEND tabular_faces ${face})
endforeach()
# Stored as they are, so a face is read where it lies.
qt_add_resources(verrin tabular_faces PREFIX "/" BIG_RESOURCES OPTIONS -no-compress FILES ${tabular_faces})
