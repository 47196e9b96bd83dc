# JUCE modules are source libraries: they are compiled once into a bundle, and each executable
# links exactly one bundle. Our own layer libraries only see the headers and definitions, so the
# modules reach every executable by one path.

set(KW_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

if(WIN32)
    # Cross-built with MinGW-w64: URLs go through WinINet and sound and MIDI through WinMM, all
    # part of Windows. Debian's JUCE has no bundled image codecs, so libpng and libjpeg come from
    # the target prefix that scripts/build-windows.sh fills; zlib from libz-mingw-w64-dev.
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    add_library(kw_image_libs INTERFACE)
    target_link_libraries(kw_image_libs INTERFACE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
    set(KW_JUCE_IMAGE_LIBS kw_image_libs)
    set(KW_JUCE_PLATFORM_LIBS kw_image_libs)
    set(KW_JUCE_SERVER_DEFINITIONS ${KW_JUCE_DEFINITIONS})
else()
    pkg_check_modules(KW_CURL REQUIRED IMPORTED_TARGET libcurl)
    # Debian's JUCE decodes and encodes images with the system libpng and libjpeg.
    pkg_check_modules(KW_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
    set(KW_JUCE_IMAGE_LIBS PkgConfig::KW_IMAGE_LIBS)
    set(KW_JUCE_PLATFORM_LIBS PkgConfig::KW_CURL PkgConfig::KW_IMAGE_LIBS)
    # A server fetches no URLs and opens no window: without curl its bundle needs no network
    # library of the framework's own (these settings are read only by the modules' sources).
    set(KW_JUCE_SERVER_DEFINITIONS ${KW_JUCE_DEFINITIONS} JUCE_USE_CURL=0)
    list(APPEND KW_JUCE_DEFINITIONS
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_USE_XRANDR=1
        JUCE_USE_XINERAMA=1
        JUCE_USE_XCURSOR=1)
endif()

set(KW_JUCE_MODULES_DIR "${JUCE_MODULES_DIR}")
if(NOT KW_JUCE_MODULES_DIR)
    get_target_property(_kw_core_inc juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
    list(GET _kw_core_inc 0 KW_JUCE_MODULES_DIR)
endif()

# Headers and definitions only: for our layer libraries.
add_library(knobwright_juce_headers INTERFACE)
target_include_directories(knobwright_juce_headers SYSTEM INTERFACE "${KW_JUCE_MODULES_DIR}")
target_compile_definitions(knobwright_juce_headers INTERFACE ${KW_JUCE_DEFINITIONS}
    JUCE_MODULE_AVAILABLE_juce_core=1
    JUCE_MODULE_AVAILABLE_juce_events=1
    JUCE_MODULE_AVAILABLE_juce_data_structures=1
    JUCE_MODULE_AVAILABLE_juce_graphics=1)
target_link_libraries(knobwright_juce_headers INTERFACE juce::juce_recommended_config_flags)

# The live test adds the audio modules (MIDI inputs); the window adds the GUI module.
add_library(knobwright_juce_live_headers INTERFACE)
target_link_libraries(knobwright_juce_live_headers INTERFACE knobwright_juce_headers)
target_compile_definitions(knobwright_juce_live_headers INTERFACE
    JUCE_MODULE_AVAILABLE_juce_audio_basics=1
    JUCE_MODULE_AVAILABLE_juce_audio_devices=1)

add_library(knobwright_juce_gui_headers INTERFACE)
target_link_libraries(knobwright_juce_gui_headers INTERFACE knobwright_juce_live_headers)
target_compile_definitions(knobwright_juce_gui_headers INTERFACE
    JUCE_MODULE_AVAILABLE_juce_gui_basics=1)

# kw_juce_bundle(<name> MODULES <juce::modules...> [DEFINITIONS <...>] [LIBS <...>]): the modules
# compiled with the given settings (the desktop settings by default) and linked with the given
# system libraries (the desktop's by default).
function(kw_juce_bundle name)
    cmake_parse_arguments(B "" "" "MODULES;DEFINITIONS;LIBS" ${ARGN})
    if(NOT B_DEFINITIONS)
        set(B_DEFINITIONS ${KW_JUCE_DEFINITIONS})
    endif()
    if(NOT B_LIBS)
        set(B_LIBS ${KW_JUCE_PLATFORM_LIBS})
    endif()
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE ${B_MODULES}
        PUBLIC juce::juce_recommended_config_flags ${B_LIBS} Threads::Threads ${CMAKE_DL_LIBS})
    target_compile_definitions(${name} PRIVATE ${B_DEFINITIONS})
    target_include_directories(${name} SYSTEM INTERFACE "${KW_JUCE_MODULES_DIR}")
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
endfunction()

# Core, events, data structures and graphics: enough for files, JSON, threads, URLs and drawing
# into images without a display (records, outputs, the report link, headless tests).
kw_juce_bundle(knobwright_juce_base
    MODULES juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics)
target_link_libraries(knobwright_juce_base INTERFACE knobwright_juce_headers)

# The report site's: files, JSON, threads and drawing into images, without curl and the
# libraries it brings. Graphics opens no display, so no X library is linked either. Only with the
# site (the Windows build has none and would compile the framework once more for nothing).
if(KW_BUILD_SITE)
    kw_juce_bundle(knobwright_juce_site
        MODULES juce::juce_core juce::juce_events juce::juce_graphics
        DEFINITIONS ${KW_JUCE_SERVER_DEFINITIONS}
        LIBS ${KW_JUCE_IMAGE_LIBS})
    target_link_libraries(knobwright_juce_site INTERFACE knobwright_juce_headers)
endif()

# Everything the window needs; only when the window is built (a build of the window-free parts,
# such as the sanitizer build, would otherwise compile the framework a second time for nothing).
if(KW_BUILD_APP)
    kw_juce_bundle(knobwright_juce_gui
        MODULES juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
        juce::juce_gui_basics juce::juce_audio_basics juce::juce_audio_devices)
    target_link_libraries(knobwright_juce_gui INTERFACE knobwright_juce_gui_headers)
    if(MINGW)
        # The GUI module's one translation unit has more sections than the default COFF object holds.
        target_compile_options(knobwright_juce_gui PRIVATE -Wa,-mbig-obj)
    endif()
endif()
