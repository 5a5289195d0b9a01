# The Windows build with MinGW-w64, in place of dpkg-buildflags: what Windows has of Debian's
# hardening (the stack protector and fortified functions, which bring libssp-0.dll, and
# address-space randomisation with high-entropy addresses and no execution of data, which the
# linker gives by default and which are named here all the same; PE files have no RELRO), and
# no time stamps in the files, so that the same sources give the same bytes.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>" -fstack-protector-strong)
add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--high-entropy-va
                 -Wl,--nxcompat -Wl,--no-insert-timestamp)
