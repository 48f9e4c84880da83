# Run by cpack on the staged package tree: a game's program goes to /usr/games, as its section
# asks (the install rules keep it in bin/ of a prefix, which is what a user's PATH has), without
# the compilers' notes.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
if(NOT EXISTS "${staged}/bin/de-radarede")
  message(FATAL_ERROR "package_games: no ${staged}/bin/de-radarede to move")
endif()
file(MAKE_DIRECTORY "${staged}/games")
file(RENAME "${staged}/bin/de-radarede" "${staged}/games/de-radarede")
file(GLOB left "${staged}/bin/*")
if(NOT left)
  file(REMOVE_RECURSE "${staged}/bin")
endif()
# As dh_strip does.
find_program(VORN_OBJCOPY objcopy)
if(VORN_OBJCOPY)
  execute_process(COMMAND ${VORN_OBJCOPY} --remove-section=.comment "${staged}/games/de-radarede"
    COMMAND_ERROR_IS_FATAL ANY)
endif()
