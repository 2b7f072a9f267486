# Run at install time: a user's own install (into ~/.local) makes its desktop entry the handler of
# quevra: links in the user's folders; a package does it in its post-install step instead.
file(REAL_PATH "${CMAKE_INSTALL_PREFIX}" prefix)
file(REAL_PATH "$ENV{HOME}/.local" user_prefix)
if(NOT "$ENV{DESTDIR}" STREQUAL "" OR NOT prefix STREQUAL user_prefix)
  return()
endif()
find_program(XDG_MIME xdg-mime)
find_program(UPDATE_DESKTOP_DATABASE update-desktop-database)
if(NOT XDG_MIME OR NOT UPDATE_DESKTOP_DATABASE)
  message(WARNING "xdg-mime or update-desktop-database is missing: quevra: links are not registered")
  return()
endif()
execute_process(COMMAND "${UPDATE_DESKTOP_DATABASE}" -q "${prefix}/share/applications"
                RESULT_VARIABLE updated)
execute_process(COMMAND "${XDG_MIME}" default "${QUEVRA_APP_ID}.desktop" x-scheme-handler/quevra
                RESULT_VARIABLE registered)
if(NOT updated EQUAL 0 OR NOT registered EQUAL 0)
  message(WARNING "registering the quevra: link handler failed")
else()
  message(STATUS "Registered ${QUEVRA_APP_ID}.desktop as the handler of quevra: links")
endif()
