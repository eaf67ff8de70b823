# Writes the desktop launcher at install time (included from the install script, where
# CMAKE_INSTALL_PREFIX is the prefix being installed to).
function(kavrin_desktop_file template out)
  if(IS_ABSOLUTE "${_bindir}")
    set(_program "${_bindir}/kavrin")
  else()
    set(_program "${CMAKE_INSTALL_PREFIX}/${_bindir}/kavrin")
  endif()
  # The Exec key's quoting: a path with a reserved character is quoted, and inside the quotes
  # '"', '`', '$' and '\' are escaped (the backslash once more for the desktop file's own
  # string escapes).
  if(_program MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
    string(REPLACE "\\" "\\\\\\\\" _program "${_program}")
    string(REPLACE "\"" "\\\\\"" _program "${_program}")
    string(REPLACE "`" "\\\\`" _program "${_program}")
    string(REPLACE "$" "\\\\$" _program "${_program}")
    set(_program "\"${_program}\"")
  endif()
  string(REPLACE "%" "%%" _program "${_program}")  # not a field code
  set(KAVRIN_EXEC "${_program}")
  configure_file("${template}" "${out}" @ONLY)
endfunction()
