# Run by `cmake --install`: links bin/quendelworth-notes to the program and writes the launcher with
# the program's installed path. QW_APP_IDENTIFIER, QW_LIB and QW_LAUNCHER_IN are set before it.
set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(MAKE_DIRECTORY "${_root}/bin")
message(STATUS "Installing: ${_root}/bin/quendelworth-notes")
file(CREATE_LINK "../${QW_LIB}/quendelworth-notes" "${_root}/bin/quendelworth-notes" SYMBOLIC)

set(_program "${CMAKE_INSTALL_PREFIX}/bin/quendelworth-notes")
string(REPLACE "\\" "\\\\" QW_TRY_EXEC "${_program}")
if(_program MATCHES "^[A-Za-z0-9/._+-]+$")
  set(QW_EXEC "${_program}")
else()
  # A quoted argument with its reserved characters escaped, then escaped again as a string value.
  string(REPLACE "\\" "\\\\" _q "${_program}")
  string(REPLACE "\"" "\\\"" _q "${_q}")
  string(REPLACE "`" "\\`" _q "${_q}")
  string(REPLACE "$" "\\$" _q "${_q}")
  string(REPLACE "%" "%%" _q "${_q}")
  string(REPLACE "\\" "\\\\" QW_EXEC "\"${_q}\"")
endif()
set(_launcher "${_root}/share/applications/${QW_APP_IDENTIFIER}.desktop")
message(STATUS "Installing: ${_launcher}")
configure_file("${QW_LAUNCHER_IN}" "${_launcher}" @ONLY)
