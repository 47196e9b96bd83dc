# Helpers shared by every folder's CMakeLists.

# Warning flags for our own code (JUCE's recommended set where JUCE is present).
add_library(knobwright_warnings INTERFACE)
target_compile_options(knobwright_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized
    -Wunused-parameter -Wsign-compare -Wsign-conversion -Wunreachable-code
    -Wcast-align -Wno-implicit-fallthrough $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
    -Wno-ignored-qualifiers -Wswitch-enum -Wredundant-decls -Wno-strict-overflow -Wshadow
    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant>)

# kw_add_test(NAME <name> GLOB <dir> [ONE_ENTRY] [SOURCES ...] LIBS ... [PROPERTIES ...]): skipped
# while <dir> has no tests. One GoogleTest executable; every test becomes its own CTest entry, or
# with ONE_ENTRY the program is one entry (for tests that share an expensive set-up, done once per
# process). PROPERTIES are CTest properties given to each entry.
function(kw_add_test)
    cmake_parse_arguments(T "ONE_ENTRY" "NAME;GLOB" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    list(TRANSFORM T_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
    set(srcs ${T_SOURCES})
    if(T_GLOB)
        file(GLOB globbed CONFIGURE_DEPENDS "${T_GLOB}/*.cpp")
        list(APPEND srcs ${globbed})
    endif()
    if(NOT T_GLOB OR NOT globbed)
        return()
    endif()
    add_executable(${T_NAME} ${srcs})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest Threads::Threads knobwright_warnings)
    target_include_directories(${T_NAME} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
    target_compile_definitions(${T_NAME} PRIVATE
        KW_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KW_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(CMAKE_CROSSCOMPILING OR T_ONE_ENTRY)
        # One CTest entry per program: starting the emulator (Wine) for every test would take longer
        # than the tests.
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
        set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 900 ${T_PROPERTIES})
    else()
        gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
    endif()
endfunction()

# kw_add_bench(NAME <name> SOURCES ... LIBS ...)
function(kw_add_bench)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
    target_include_directories(${B_NAME} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# kw_layer_library(<name> <sources...>): a static library, or an interface library while the
# folder has no sources yet, so dependants can name it either way.
function(kw_layer_library name)
    if(ARGN)
        add_library(${name} STATIC ${ARGN})
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
        set(${name}_KIND PUBLIC PARENT_SCOPE)
    else()
        add_library(${name} INTERFACE)
        set(${name}_KIND INTERFACE PARENT_SCOPE)
    endif()
endfunction()

# kw_add_layer_sources(<name>): this folder's sources compiled into a
# layer library another folder of the same layer made (the README's layout table says which
# folders share a library). Each folder's list names only its own sources and what they need.
function(kw_add_layer_sources name)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(sources)
        target_sources(${name} PRIVATE ${sources})
    endif()
endfunction()

# kw_link_layer(<name> PUBLIC_LIBS <...> PRIVATE_LIBS <...>)
function(kw_link_layer name)
    cmake_parse_arguments(L "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    get_target_property(type ${name} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_link_libraries(${name} INTERFACE ${L_PUBLIC_LIBS})
    else()
        target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
    endif()
endfunction()

# kw_write_layer_links(<file>): for the layer check, which of our libraries compiles each source
# folder ("folder <folder> <library>") and which of them each links ("links <library> <...>"), as
# this build defines them. Called once every library is defined.
function(kw_write_layer_links file)
    get_property(dirs DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY SUBDIRECTORIES)
    set(libraries "")
    set(text "")
    foreach(dir IN LISTS dirs)
        get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(NOT type STREQUAL "STATIC_LIBRARY")
                continue()
            endif()
            get_target_property(sources ${target} SOURCES)
            get_target_property(source_dir ${target} SOURCE_DIR)
            set(folders "")
            foreach(source IN LISTS sources)
                if(NOT IS_ABSOLUTE "${source}")
                    set(source "${source_dir}/${source}")
                endif()
                file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
                file(RELATIVE_PATH from_build "${PROJECT_BINARY_DIR}" "${source}")
                # Generated sources and the framework's are no folder of ours.
                if(relative MATCHES "^\\.\\./" OR NOT from_build MATCHES "^\\.\\./" OR NOT relative MATCHES "/")
                    continue()
                endif()
                string(REGEX MATCH "^[^/]+" folder "${relative}")
                list(APPEND folders "${folder}")
            endforeach()
            list(REMOVE_DUPLICATES folders)
            if(folders)
                list(APPEND libraries ${target})
                foreach(folder IN LISTS folders)
                    string(APPEND text "folder ${folder} ${target}\n")
                endforeach()
            endif()
        endforeach()
    endforeach()
    foreach(library IN LISTS libraries)
        get_target_property(links ${library} LINK_LIBRARIES)
        set(ours "")
        foreach(link IN LISTS links)
            if(link IN_LIST libraries)
                list(APPEND ours ${link})
            endif()
        endforeach()
        string(JOIN " " ours ${ours})
        string(APPEND text "links ${library} ${ours}\n")
    endforeach()
    file(WRITE "${file}" "${text}")
endfunction()
