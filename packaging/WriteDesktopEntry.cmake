# Run by the install step: writes the desktop entry with the installed program's
# absolute path and installs it into share/applications.
#   TAVLO_DESKTOP_TEMPLATE  the entry with @TAVLO_EXEC@ where the program goes
#   TAVLO_DESKTOP_STAGING   the folder in which the finished entry is written before installing
set(program "${CMAKE_INSTALL_PREFIX}/bin/tavlo")

# A desktop entry's Exec key quotes an argument in double quotes, escaping '"',
# '`', '$' and '\' with a backslash; the key's value then escapes each '\' again,
# and '%' starts a field code, so a literal one is written twice.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(TAVLO_EXEC "\"${quoted}\"")
# TryExec is a plain string value: only the backslash is escaped there.
string(REPLACE "\\" "\\\\" TAVLO_TRY_EXEC "${program}")

# Installs of one build into several prefixes may run at once (parallel test
# runs): each writes its entry in a folder of its own, else one could install
# another's entry, or half of one.
get_filename_component(entry "${TAVLO_DESKTOP_TEMPLATE}" NAME_WLE)
string(RANDOM LENGTH 16 unique)
set(staging "${TAVLO_DESKTOP_STAGING}/install-${unique}")
configure_file("${TAVLO_DESKTOP_TEMPLATE}" "${staging}/${entry}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${staging}/${entry}")
file(REMOVE_RECURSE "${staging}")
