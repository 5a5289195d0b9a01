# Writes the template TEMPLATE as the file OUTPUT through configure_file, each @NAME@ in it
# replaced by the contents of the file NAME in the folder VALUES, with the line ends LINE_ENDS
# (UNIX or CRLF). A placeholder that no file of VALUES fills stops it, where configure_file
# would leave it empty.
# Usage: cmake -DTEMPLATE=file -DOUTPUT=file -DVALUES=folder -DLINE_ENDS=CRLF -P fill-template.cmake
cmake_minimum_required(VERSION 3.25)
foreach(setting TEMPLATE OUTPUT VALUES LINE_ENDS)
    if(NOT ${setting})
        message(FATAL_ERROR "fill-template.cmake: ${setting} is not given")
    endif()
endforeach()

file(GLOB names LIST_DIRECTORIES false RELATIVE "${VALUES}" "${VALUES}/*")
foreach(name IN LISTS names)
    file(READ "${VALUES}/${name}" "${name}")
    # configure_file gives its own lines the line ends asked for, not the lines of a value.
    if(LINE_ENDS STREQUAL "CRLF")
        string(REPLACE "\n" "\r\n" "${name}" "${${name}}")
    endif()
endforeach()
file(READ "${TEMPLATE}" text)
string(REGEX MATCHALL "@[A-Z_]+@" placeholders "${text}")
foreach(placeholder IN LISTS placeholders)
    string(REPLACE "@" "" name "${placeholder}")
    if(NOT name IN_LIST names)
        message(FATAL_ERROR "${TEMPLATE}: nothing fills ${placeholder}")
    endif()
endforeach()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY NEWLINE_STYLE ${LINE_ENDS})
