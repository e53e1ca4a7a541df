# The screen effects' sprite pictures: drawn at build time from effect_art.list,
# the packaged colour emoji font and the pinned Lucide drawings, as WebP, and
# compiled into App's assets under "assets/effects/".
set(VELAN_EFFECT_ART_DIR ${CMAKE_CURRENT_LIST_DIR})
find_file(VELAN_EMOJI_FONT NotoColorEmoji.ttf PATHS /usr/share/fonts/truetype/noto NO_DEFAULT_PATH)
if(NOT VELAN_EMOJI_FONT)
  message(FATAL_ERROR "The colour emoji font (fonts-noto-color-emoji) is missing; run scripts/setup")
endif()

add_executable(velan_effect_art ${VELAN_EFFECT_ART_DIR}/make_effect_art.cpp)
target_link_libraries(velan_effect_art PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(velan_effect_art PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(effect_art_base ${CMAKE_CURRENT_BINARY_DIR}/generated/effect_art)
set(effect_art_out ${effect_art_base}/assets/effects)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELAN_EFFECT_ART_DIR}/effect_art.list)
file(STRINGS ${VELAN_EFFECT_ART_DIR}/effect_art.list effect_art_lines ENCODING UTF-8)
set(effect_art_files "")
foreach(line ${effect_art_lines})
  if(line MATCHES "^([A-Za-z]+)[ ]+([hap][0-9]+)[ ]")
    list(APPEND effect_art_files ${effect_art_out}/${CMAKE_MATCH_1}-${CMAKE_MATCH_2}.webp)
  endif()
endforeach()

add_custom_command(
  OUTPUT ${effect_art_files}
  COMMAND velan_effect_art ${VELAN_EFFECT_ART_DIR}/effect_art.list ${VELAN_EMOJI_FONT}
    ${VELAN_LUCIDE_DIR}/icons ${effect_art_out}
  DEPENDS velan_effect_art ${VELAN_EFFECT_ART_DIR}/effect_art.list ${VELAN_LUCIDE_DIR}/package.json
  COMMENT "Drawing the screen effects' sprites"
  VERBATIM)
qt_add_resources(velan_app effect_art PREFIX "/" BASE ${effect_art_base} FILES ${effect_art_files})
