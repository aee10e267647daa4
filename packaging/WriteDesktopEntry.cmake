# Run by the install step: writes the desktop entry with the installed program's
# absolute path and installs it into share/applications.
#   TAVLO_DESKTOP_TEMPLATE  the entry with @TAVLO_EXEC@ where the program goes
#   TAVLO_DESKTOP_STAGING   where the finished entry is written before installing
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

configure_file("${TAVLO_DESKTOP_TEMPLATE}" "${TAVLO_DESKTOP_STAGING}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${TAVLO_DESKTOP_STAGING}")
