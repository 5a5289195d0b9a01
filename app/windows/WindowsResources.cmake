# What vellomir.exe carries as Windows resources: the program's icon, made from the desktop
# icons at build time, and its version information (name, version and comment).
find_program(ICOTOOL icotool REQUIRED)
set(icons ${CMAKE_CURRENT_SOURCE_DIR}/desktop/icons)
set(ico ${CMAKE_CURRENT_BINARY_DIR}/vellomir.ico)
# The small sizes as bitmaps, which every version of Windows reads; 256 pixels as PNG.
add_custom_command(OUTPUT ${ico}
    COMMAND ${ICOTOOL} --create --output=${ico}
            ${icons}/vellomir-16.png ${icons}/vellomir-24.png ${icons}/vellomir-32.png
            ${icons}/vellomir-48.png ${icons}/vellomir-64.png ${icons}/vellomir-128.png
            --raw=${icons}/vellomir-256.png
    DEPENDS ${icons}/vellomir-16.png ${icons}/vellomir-24.png ${icons}/vellomir-32.png
            ${icons}/vellomir-48.png ${icons}/vellomir-64.png ${icons}/vellomir-128.png
            ${icons}/vellomir-256.png
    VERBATIM)

# Resource scripts double a quotation mark inside a string.
string(REPLACE "\"" "\"\"" VELLOMIR_COMMENT_RC "${VELLOMIR_COMMENT}")
configure_file(windows/vellomir.rc.in ${CMAKE_CURRENT_BINARY_DIR}/vellomir.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/vellomir.rc PROPERTIES
    OBJECT_DEPENDS ${ico})
target_sources(vellomir PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/vellomir.rc)
