# How the Windows scripts fill in their templates (packaging/windows/*.in): through CMake's
# configure_file, in packaging/windows/fill-template.cmake. Sourced, not run.

# Writes the template $1 as the file $2 with the line ends $3 (UNIX or CRLF), each @NAME@ in it
# replaced by the value of the argument NAME=value that follows (handed over as a file of its
# own, so that a value may be of any length); a placeholder left unfilled stops the script.
vellomir_fill() {
    local template=$1 out=$2 line_ends=$3 values pair
    shift 3
    values=$(mktemp -d)
    for pair in "$@"; do printf '%s' "${pair#*=}" >"$values/${pair%%=*}"; done
    cmake -DTEMPLATE="$template" -DOUTPUT="$out" -DVALUES="$values" -DLINE_ENDS="$line_ends" \
        -P packaging/windows/fill-template.cmake || { rm -rf "$values"; exit 1; }
    rm -rf "$values"
}

# A text with &, <, > and " written as XML writes them.
vellomir_xml() {
    local text=$1
    text=${text//&/&amp;}
    text=${text//</&lt;}
    text=${text//>/&gt;}
    printf '%s' "${text//\"/&quot;}"
}
