# Embedded faces for machines without "Segoe UI" and "Consolas": Noto Sans Regular and Bold and
# Noto Sans Mono Bold, taken from the system's font packages at build time (never committed) and
# stripped of what the program does not use when fonttools is installed.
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

# The program draws outlines without hinting and lays text out without the OpenType layout
# tables, so the embedded copies leave both out: the same outlines, advances and names in less
# than half the bytes, which the font loader copies in full when it makes each face.
find_program(KW_PYFTSUBSET pyftsubset)
if(KW_EMBEDDED_FONTS AND KW_PYFTSUBSET AND NOT TARGET knobwright_fonts)
    set(stripped)
    foreach(font IN LISTS KW_EMBEDDED_FONT_FILES)
        get_filename_component(name "${font}" NAME)
        set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded-fonts/${name}")
        # Made when the build is configured: the binary-data step wants its files to exist then.
        if(NOT EXISTS "${out}" OR "${font}" IS_NEWER_THAN "${out}")
            file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/embedded-fonts")
            execute_process(
                COMMAND "${KW_PYFTSUBSET}" "${font}" "--glyphs=*" "--unicodes=*" --no-hinting
                        "--drop-tables+=GSUB,GPOS,GDEF" "--layout-features=" --notdef-outline
                        "--name-IDs=*" "--name-languages=*" "--output-file=${out}"
                RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
            if(failed)
                file(REMOVE "${out}")
            endif()
        endif()
        if(EXISTS "${out}")
            list(APPEND stripped "${out}")
        else()
            message(STATUS "pyftsubset could not strip ${name}: embedding it whole")
            list(APPEND stripped "${font}")
        endif()
    endforeach()
    set(KW_EMBEDDED_FONT_FILES ${stripped})
endif()

if(KW_EMBEDDED_FONTS AND NOT TARGET knobwright_fonts)
    kw_add_binary_data(knobwright_fonts
        NAMESPACE KwFontData
        HEADER_NAME KwFontData.h
        SOURCES ${KW_EMBEDDED_FONT_FILES})
elseif(NOT KW_EMBEDDED_FONTS)
    message(WARNING "Noto fonts not found in ${KW_FONT_DIR}: text needs Segoe UI and Consolas installed")
endif()
