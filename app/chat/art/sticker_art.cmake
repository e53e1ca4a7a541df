# The app's stickers: drawn at build time from sticker_art.list and the packaged
# colour emoji font, as WebP, and compiled into App's assets under "assets/stickers/".
add_executable(velan_sticker_art ${VELAN_EFFECT_ART_DIR}/make_sticker_art.cpp)
target_link_libraries(velan_sticker_art PRIVATE Qt6::Gui)
set_target_properties(velan_sticker_art PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(sticker_art_base ${CMAKE_CURRENT_BINARY_DIR}/generated/sticker_art)
set(sticker_art_out ${sticker_art_base}/assets/stickers)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELAN_EFFECT_ART_DIR}/sticker_art.list)
file(STRINGS ${VELAN_EFFECT_ART_DIR}/sticker_art.list sticker_art_lines ENCODING UTF-8)
set(sticker_art_files "")
foreach(line ${sticker_art_lines})
  if(line MATCHES "^([a-z]+)[ ]+([a-z0-9-]+)[ ]")
    list(APPEND sticker_art_files ${sticker_art_out}/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.webp)
  endif()
endforeach()

add_custom_command(
  OUTPUT ${sticker_art_files}
  COMMAND velan_sticker_art ${VELAN_EFFECT_ART_DIR}/sticker_art.list ${VELAN_EMOJI_FONT} ${sticker_art_out}
  DEPENDS velan_sticker_art ${VELAN_EFFECT_ART_DIR}/sticker_art.list
  COMMENT "Drawing the stickers"
  VERBATIM)
qt_add_resources(velan_app sticker_art PREFIX "/" BASE ${sticker_art_base} FILES ${sticker_art_files})
