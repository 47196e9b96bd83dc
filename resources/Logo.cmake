# The program's 128 x 128 logo as a stored PNG (resources/logo.png), built into the program so
# start-up only decodes it. The picture is Logo::draw's; the logo test says when the two differ.
if(NOT TARGET knobwright_logo)
    kw_add_binary_data(knobwright_logo
        NAMESPACE KwLogoData
        HEADER_NAME KwLogoData.h
        SOURCES "${CMAKE_CURRENT_LIST_DIR}/logo.png")
endif()
