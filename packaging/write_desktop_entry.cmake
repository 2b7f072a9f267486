# Run at install time: writes the desktop entry with the launcher's path under the prefix being
# installed into, and lists it with the installed files.
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${QUEVRA_APP_ID}.desktop")
string(REGEX REPLACE "/+" "/" QUEVRA_LAUNCHER "${CMAKE_INSTALL_PREFIX}/bin/quevra-desktop")
message(STATUS "Installing: ${entry}")
configure_file("${QUEVRA_ENTRY_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
