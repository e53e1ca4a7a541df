# The emoji sets' fonts, compiled into App's assets under "fonts/emoji/": the colour
# emoji font of Debian's fonts-noto-color-emoji, the pinned one-colour Noto Emoji, and
# the colour bitmap fonts made at build time from the pinned Twemoji and OpenMoji art
# (Qt 6.4 draws colour emoji only from bitmap tables; make_emoji_font.py).
set(VELAN_EMOJI_FONTS_DIR ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_SOURCE_DIR}/cmake/font_python.cmake)
velan_pinned_package(VELAN_NOTO_EMOJI ${VELAN_EMOJI_FONTS_DIR}/noto-emoji.pin noto-emoji VELAN_NOTO_EMOJI_DIR
  400Regular/NotoEmoji_400Regular.ttf)
velan_pinned_package(VELAN_TWEMOJI ${VELAN_EMOJI_FONTS_DIR}/twemoji.pin twemoji-colr-font VELAN_TWEMOJI_DIR
  twemoji.woff2)
velan_pinned_package(VELAN_OPENMOJI ${VELAN_EMOJI_FONTS_DIR}/openmoji.pin openmoji VELAN_OPENMOJI_DIR
  color/svg/1F600.svg)
find_file(VELAN_COLOUR_EMOJI_FONT NotoColorEmoji.ttf PATHS /usr/share/fonts/truetype/noto NO_DEFAULT_PATH)
if(NOT VELAN_COLOUR_EMOJI_FONT)
  message(FATAL_ERROR "The colour emoji font (fonts-noto-color-emoji) is missing; run scripts/setup")
endif()

# Draws the sets' pictures; the script puts them into a copy of the colour emoji font.
add_executable(velan_emoji_pictures ${VELAN_EMOJI_FONTS_DIR}/make_emoji_pictures.cpp)
target_link_libraries(velan_emoji_pictures PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(velan_emoji_pictures PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
if(VELAN_SANITIZE)
  # A drawing tool, not the program: built plainly it draws its seven thousand pictures, the same ones,
  # in a fraction of the time.
  target_compile_options(velan_emoji_pictures PRIVATE -fno-sanitize=all -O2)
  target_link_options(velan_emoji_pictures PRIVATE -fno-sanitize=all)
endif()
set(VELAN_EMOJI_FONT_TOOL ${VELAN_EMOJI_FONTS_DIR}/make_emoji_font.py)
set(emoji_fonts_out ${CMAKE_CURRENT_BINARY_DIR}/generated/emoji_fonts)
# Drawing a set takes a minute of a core; a second build tree of the same sources (scripts/test's
# sanitizers' build) can take the fonts another tree has drawn instead of drawing them again.
set(VELAN_EMOJI_FONTS_FROM "" CACHE PATH "Folder of another build tree's drawn emoji set fonts to take")
# velan_emoji_font(SET FAMILY SOURCE-OPTION SOURCE PACKAGE-FILE): made once per version of its pin.
function(velan_emoji_font set family option source stamp)
  set(font ${emoji_fonts_out}/${set}.ttf)
  set(work ${emoji_fonts_out}/${set}-work)
  if(VELAN_EMOJI_FONTS_FROM AND EXISTS ${VELAN_EMOJI_FONTS_FROM}/${set}.ttf)
    add_custom_command(OUTPUT ${font}
      COMMAND ${CMAKE_COMMAND} -E copy ${VELAN_EMOJI_FONTS_FROM}/${set}.ttf ${font}
      DEPENDS ${VELAN_EMOJI_FONTS_FROM}/${set}.ttf ${VELAN_EMOJI_FONTS_DIR}/${set}.pin
      COMMENT "Taking the ${set} emoji set's colour font from ${VELAN_EMOJI_FONTS_FROM}"
      VERBATIM)
    set_source_files_properties(${font} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS fonts/emoji/${set}.ttf)
    return()
  endif()
  add_custom_command(OUTPUT ${font}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${work}
    COMMAND ${VELAN_FONT_PYTHON} ${VELAN_EMOJI_FONT_TOOL} --template ${VELAN_COLOUR_EMOJI_FONT} --family ${family}
      --pictures $<TARGET_FILE:velan_emoji_pictures> --work ${work} --out ${font} ${option} ${source}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${work}
    DEPENDS velan_emoji_pictures ${VELAN_EMOJI_FONT_TOOL} ${VELAN_COLOUR_EMOJI_FONT} ${stamp}
      ${VELAN_EMOJI_FONTS_DIR}/${set}.pin
    COMMENT "Drawing the ${set} emoji set's colour font"
    VERBATIM)
  set_source_files_properties(${font} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS fonts/emoji/${set}.ttf)
endfunction()
velan_emoji_font(twemoji "Velan Twemoji" --colr ${VELAN_TWEMOJI_DIR}/twemoji.woff2 ${VELAN_TWEMOJI_DIR}/package.json)
velan_emoji_font(openmoji "Velan OpenMoji" --svg ${VELAN_OPENMOJI_DIR}/color/svg ${VELAN_OPENMOJI_DIR}/package.json)

# Read by rcc straight into objects (its two passes): tens of megabytes of font never become hundreds
# of megabytes of C++ source for each build tree to compile. Qt 6.4's target form of qt_add_resources
# has no such mode, so each list is a .qrc of its own. The sets' fonts are stored as they are (their
# PNG pictures gain nothing from compressing), so each is read where it lies.
set(emoji_fonts_qrc ${CMAKE_CURRENT_BINARY_DIR}/emoji_fonts.qrc)
file(CONFIGURE OUTPUT ${emoji_fonts_qrc} CONTENT [[<RCC>
  <qresource prefix="/">
    <file alias="fonts/emoji/noto.ttf">${VELAN_COLOUR_EMOJI_FONT}</file>
    <file alias="fonts/emoji/outline.ttf">${VELAN_NOTO_EMOJI_DIR}/400Regular/NotoEmoji_400Regular.ttf</file>
  </qresource>
</RCC>
]])
set(emoji_set_fonts_qrc ${CMAKE_CURRENT_BINARY_DIR}/emoji_set_fonts.qrc)
file(CONFIGURE OUTPUT ${emoji_set_fonts_qrc} CONTENT [[<RCC>
  <qresource prefix="/">
    <file alias="fonts/emoji/twemoji.ttf">${emoji_fonts_out}/twemoji.ttf</file>
    <file alias="fonts/emoji/openmoji.ttf">${emoji_fonts_out}/openmoji.ttf</file>
  </qresource>
</RCC>
]])
qt6_add_big_resources(VELAN_EMOJI_FONT_OBJECTS ${emoji_fonts_qrc})
qt6_add_big_resources(VELAN_EMOJI_FONT_OBJECTS ${emoji_set_fonts_qrc} OPTIONS -no-compress)
# Their trees join the other resource trees (app/resource_trees.ld), as App's own objects' do.
foreach(part emoji_fonts emoji_set_fonts)
  target_compile_options(rcc_object_${part} PRIVATE -fdata-sections)
endforeach()
# An object made outside the compiler is not among a target's objects: App's program library, made
# from those, takes them as well (app/CMakeLists.txt).
target_sources(velan_app PRIVATE ${VELAN_EMOJI_FONT_OBJECTS})
