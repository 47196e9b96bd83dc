# Embedded faces for machines without "Segoe UI" and "Consolas": Noto Sans Regular and Bold and
# Noto Sans Mono Bold, taken from the system's font packages at build time (never committed).
# Defines knobwright_fonts (a binary-data library) and KW_EMBEDDED_FONTS (ON when found).
set(KW_FONT_DIR "/usr/share/fonts/truetype/noto" CACHE PATH "Folder holding the Noto fonts to embed")
set(KW_EMBEDDED_FONT_FILES
    "${KW_FONT_DIR}/NotoSans-Regular.ttf"
    "${KW_FONT_DIR}/NotoSans-Bold.ttf"
    "${KW_FONT_DIR}/NotoSansMono-Bold.ttf")

set(KW_EMBEDDED_FONTS ON)
foreach(font IN LISTS KW_EMBEDDED_FONT_FILES)
    if(NOT EXISTS "${font}")
        set(KW_EMBEDDED_FONTS OFF)
    endif()
endforeach()

if(KW_EMBEDDED_FONTS AND NOT TARGET knobwright_fonts)
    juce_add_binary_data(knobwright_fonts
        NAMESPACE KwFontData
        HEADER_NAME KwFontData.h
        SOURCES ${KW_EMBEDDED_FONT_FILES})
    set_target_properties(knobwright_fonts PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
elseif(NOT KW_EMBEDDED_FONTS)
    message(WARNING "Noto fonts not found in ${KW_FONT_DIR}: text needs Segoe UI and Consolas installed")
endif()
