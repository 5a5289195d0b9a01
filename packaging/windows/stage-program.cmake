# Puts the program into the folder STAGE with what it loads: the Qt plugins named in PLUGINS
# (folder/name, from QT's plugins folder), and every DLL that the program and the plugins import,
# and those DLLs in turn, found in DLL_FOLDERS (the first folder that has a name wins). A name
# found in none of them is one of Windows' own DLLs and stays out. The walk is CMake's own,
# file(GET_RUNTIME_DEPENDENCIES), reading the import tables with OBJDUMP (MinGW-w64's).
# Usage: cmake -DPROGRAM=exe -DQT=folder -DPLUGINS=list -DDLL_FOLDERS=list -DOBJDUMP=tool
#              -DSTAGE=folder -P stage-program.cmake
cmake_minimum_required(VERSION 3.25)
foreach(setting PROGRAM QT PLUGINS DLL_FOLDERS OBJDUMP STAGE)
    if(NOT ${setting})
        message(FATAL_ERROR "stage-program.cmake: ${setting} is not given")
    endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
file(COPY "${PROGRAM}" DESTINATION "${STAGE}")
get_filename_component(program "${PROGRAM}" NAME)
set(plugins)
foreach(plugin IN LISTS PLUGINS)
    get_filename_component(folder "${plugin}" DIRECTORY)
    file(COPY "${QT}/plugins/${plugin}.dll" DESTINATION "${STAGE}/${folder}")
    list(APPEND plugins "${STAGE}/${plugin}.dll")
endforeach()

# Windows matches DLL names in any case, and so does the walk: it looks each imported name up in
# lower case (qt6core.dll), and on a file system that tells cases apart it finds only what is
# named so on disk. The walk therefore searches a folder of links under both names, the file's
# own (Qt6Core.dll) and its lower-case one, to the DLLs of DLL_FOLDERS.
set(names "${STAGE}.names")
file(REMOVE_RECURSE "${names}")
file(MAKE_DIRECTORY "${names}")
foreach(folder IN LISTS DLL_FOLDERS)
    file(GLOB dlls LIST_DIRECTORIES false "${folder}/*.dll")
    foreach(dll IN LISTS dlls)
        get_filename_component(name "${dll}" NAME)
        string(TOLOWER "${name}" lower)
        foreach(link IN ITEMS "${name}" "${lower}")
            if(NOT EXISTS "${names}/${link}")
                file(CREATE_LINK "${dll}" "${names}/${link}" SYMBOLIC)
            endif()
        endforeach()
    endforeach()
endforeach()

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${OBJDUMP}")
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${STAGE}/${program}"
    MODULES ${plugins}
    DIRECTORIES "${names}"
    RESOLVED_DEPENDENCIES_VAR found
    UNRESOLVED_DEPENDENCIES_VAR windows_own)
foreach(dll IN LISTS found)
    # Under the name the DLL has on disk, which is the one its import libraries give.
    file(REAL_PATH "${dll}" file)
    file(COPY "${file}" DESTINATION "${STAGE}")
endforeach()
file(REMOVE_RECURSE "${names}")
list(LENGTH found count)
list(JOIN windows_own ", " windows_own)
message(STATUS "${program}: ${count} DLLs beside it; Windows' own: ${windows_own}")
