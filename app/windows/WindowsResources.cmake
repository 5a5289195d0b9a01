# What vellomir.exe carries as Windows resources: the program's icon, made from the desktop
# icons at build time, its application manifest, and its version information (name, version,
# comment, publisher and copyright). Qt's paths are pinned to the program's folder by a qt.conf
# built into the program: Qt would otherwise take the folder above it as its prefix whenever
# that folder holds lib\libQt6Core.a, and load plugins from there.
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

# Resource scripts double a quotation mark inside a string; the manifest is XML.
foreach(setting COMMENT COMPANY COPYRIGHT)
    string(REPLACE "\"" "\"\"" VELLOMIR_${setting}_RC "${VELLOMIR_${setting}}")
endforeach()
vellomir_xml_escape("${VELLOMIR_COMMENT}" VELLOMIR_COMMENT_XML)
configure_file(windows/vellomir.exe.manifest.in ${CMAKE_CURRENT_BINARY_DIR}/vellomir.exe.manifest
               @ONLY)
configure_file(windows/vellomir.rc.in ${CMAKE_CURRENT_BINARY_DIR}/vellomir.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/vellomir.rc PROPERTIES
    OBJECT_DEPENDS "${ico};${CMAKE_CURRENT_BINARY_DIR}/vellomir.exe.manifest")

qt_add_resources(vellomir qt_conf PREFIX "/qt/etc" BASE windows FILES windows/qt.conf)
target_sources(vellomir PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/vellomir.rc)
