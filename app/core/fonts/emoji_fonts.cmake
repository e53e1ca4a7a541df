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

# Read by rcc straight into an object file (its two passes): ten megabytes of font never become
# sixty megabytes of C++ source for each build tree to compile. Qt 6.4's target form of
# qt_add_resources has no such mode, so the list is a .qrc of its own.
set(emoji_fonts_qrc ${CMAKE_CURRENT_BINARY_DIR}/emoji_fonts.qrc)
file(CONFIGURE OUTPUT ${emoji_fonts_qrc} CONTENT [[<RCC>
  <qresource prefix="/">
    <file alias="fonts/emoji/noto.ttf">${VELAN_COLOUR_EMOJI_FONT}</file>
    <file alias="fonts/emoji/outline.ttf">${VELAN_NOTO_EMOJI_DIR}/400Regular/NotoEmoji_400Regular.ttf</file>
  </qresource>
</RCC>
]])
qt6_add_big_resources(VELAN_EMOJI_FONT_OBJECTS ${emoji_fonts_qrc})
# Its tree joins the other resource trees (app/resource_trees.ld), as App's own objects' do.
target_compile_options(rcc_object_emoji_fonts PRIVATE -fdata-sections)
# An object made outside the compiler is not among a target's objects: App's program library, made
# from those, takes it as well (app/CMakeLists.txt).
target_sources(velan_app PRIVATE ${VELAN_EMOJI_FONT_OBJECTS})
