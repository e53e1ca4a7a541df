# The emoji sets' fonts, compiled into App's assets under "fonts/emoji/": the colour
# emoji font of Debian's fonts-noto-color-emoji and the pinned one-colour Noto Emoji.
# Twemoji and OpenMoji are not among them: their packages hold no font Qt 6.4 can draw.
set(VELAN_EMOJI_FONTS_DIR ${CMAKE_CURRENT_LIST_DIR})
velan_pinned_package(VELAN_NOTO_EMOJI ${VELAN_EMOJI_FONTS_DIR}/noto-emoji.pin noto-emoji VELAN_NOTO_EMOJI_DIR
  400Regular/NotoEmoji_400Regular.ttf)
find_file(VELAN_COLOUR_EMOJI_FONT NotoColorEmoji.ttf PATHS /usr/share/fonts/truetype/noto NO_DEFAULT_PATH)
if(NOT VELAN_COLOUR_EMOJI_FONT)
  message(FATAL_ERROR "The colour emoji font (fonts-noto-color-emoji) is missing; run scripts/setup")
endif()

set(emoji_font_noto ${VELAN_COLOUR_EMOJI_FONT})
set(emoji_font_outline ${VELAN_NOTO_EMOJI_DIR}/400Regular/NotoEmoji_400Regular.ttf)
set_source_files_properties(${emoji_font_noto} PROPERTIES QT_RESOURCE_ALIAS fonts/emoji/noto.ttf)
set_source_files_properties(${emoji_font_outline} PROPERTIES QT_RESOURCE_ALIAS fonts/emoji/outline.ttf)
# Read by rcc straight into an object file: ten megabytes of font never become C++ source.
qt_add_resources(velan_app emoji_fonts PREFIX "/" BIG_RESOURCES FILES ${emoji_font_noto} ${emoji_font_outline})
