# The header sets of the project's libraries. Every source names a header by its path from the
# top of the tree ("catalogue/SpellCatalogue.h"), and reaches only the headers of its own target
# and the public ones of the targets it links: the build tree holds, for each header, a one-line
# header of the same path that includes it (by a path relative to itself), the public ones in an include folder that the target
# gives its users, the private ones in a folder that its own sources alone see. So a private
# header, or a header of a target that is not linked, is not found. With
# CMAKE_VERIFY_INTERFACE_HEADER_SETS on, each public header is compiled on its own too.
#
# vellomir_headers(TARGET [PUBLIC header...] [PRIVATE header...]): paths relative to the current
# source folder; may be called again for the same target.
function(vellomir_headers target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE")
    foreach(scope PUBLIC PRIVATE)
        set(folder ${CMAKE_BINARY_DIR}/headers/${target}/${scope})
        set(forwarders)
        foreach(header IN LISTS arg_${scope})
            cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                       OUTPUT_VARIABLE real)
            cmake_path(RELATIVE_PATH real BASE_DIRECTORY ${PROJECT_SOURCE_DIR}
                       OUTPUT_VARIABLE name)
            # Named from the one-line header's own folder, so that a build folder at the same
            # place in another clone holds the same bytes (and ccache finds its objects).
            cmake_path(GET name PARENT_PATH subfolder)
            cmake_path(RELATIVE_PATH real BASE_DIRECTORY ${folder}/${subfolder}
                       OUTPUT_VARIABLE relative)
            file(CONFIGURE OUTPUT ${folder}/${name} CONTENT "#include \"${relative}\"\n")
            list(APPEND forwarders ${folder}/${name})
            set_property(GLOBAL APPEND PROPERTY vellomir_forwarders ${folder}/${name})
            # The header itself, for editors and for Qt's moc.
            target_sources(${target} PRIVATE ${real})
        endforeach()
        if(forwarders)
            if(scope STREQUAL PUBLIC)
                set(set_name HEADERS)
            else()
                set(set_name private_headers)
            endif()
            target_sources(${target} ${scope} FILE_SET ${set_name} TYPE HEADERS
                           BASE_DIRS ${folder} FILES ${forwarders})
        endif()
    endforeach()
endfunction()

# A one-line header that an earlier configure made and this one no longer lists would still be
# found: once every folder is read, the build tree keeps only those listed now.
function(vellomir_headers_prune)
    get_property(listed GLOBAL PROPERTY vellomir_forwarders)
    file(GLOB_RECURSE present LIST_DIRECTORIES false ${CMAKE_BINARY_DIR}/headers/*)
    foreach(file IN LISTS present)
        if(NOT file IN_LIST listed)
            file(REMOVE ${file})
        endif()
    endforeach()
endfunction()
cmake_language(DEFER CALL vellomir_headers_prune)
