# kw_add_binary_data(<target> NAMESPACE <ns> HEADER_NAME <header> SOURCES <files...>): files built
# into the program as byte arrays by the framework's juceaide, like juce_add_binary_data. That one
# writes its list of inputs at every configure, so each configure made the data sources again and
# recompiled and relinked everything on them; and it never noticed an input file that changed.
# Here the list is rewritten only when it changes, and the inputs themselves are dependencies.
function(kw_add_binary_data target)
    cmake_parse_arguments(D "" "NAMESPACE;HEADER_NAME" "SOURCES" ${ARGN})
    if(NOT D_SOURCES)
        message(FATAL_ERROR "kw_add_binary_data: ${target} has no files")
    endif()
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/binarydata_${target}")
    set(outputs)
    set(inputs)
    set(list_text "")
    set(index 0)
    foreach(source IN LISTS D_SOURCES)
        get_filename_component(source "${source}" ABSOLUTE)
        math(EXPR index "${index} + 1")
        list(APPEND outputs "${folder}/BinaryData${index}.cpp")
        list(APPEND inputs "${source}")
        string(APPEND list_text "${source}\n")
    endforeach()
    list(APPEND outputs "${folder}/${D_HEADER_NAME}")
    file(CONFIGURE OUTPUT "${folder}/input_file_list" CONTENT "${list_text}" @ONLY)

    add_library(${target} STATIC)
    add_custom_command(OUTPUT ${outputs}
        COMMAND juce::juceaide binarydata "${D_NAMESPACE}" "${D_HEADER_NAME}" "${folder}" "${folder}/input_file_list"
        DEPENDS "${folder}/input_file_list" ${inputs}
        COMMENT "Embedding ${D_HEADER_NAME}"
        VERBATIM)
    target_sources(${target} PRIVATE ${outputs})
    target_include_directories(${target} INTERFACE "${folder}")
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
endfunction()
