# Debian's hardening for everything built here, the package's program included: the flags
# dpkg-buildflags gives with every hardening feature on (stack protector, fortified libc calls,
# format checks, relro with BIND_NOW), and a position-independent program. The launcher parses
# JSON, ZIP, NBT, TOML and HTML that come from the network.
#
# Optimisation and debug information stay the build type's (-O2 -g for the default
# RelWithDebInfo), so dpkg-buildflags' own -O2 and -g are left out; fortification needs an
# optimising build and is left out of a Debug one. DEB_BUILD_MAINT_OPTIONS and the DEB_*FLAGS_*
# variables of the environment still apply, as in any Debian build.
option(VORN_DEB_BUILDFLAGS "Build with dpkg-buildflags' hardening flags" ON)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

find_program(VORN_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT VORN_DEB_BUILDFLAGS)
  return()
endif()
if(NOT VORN_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags is missing (dpkg-dev): built without Debian's hardening flags")
  return()
endif()

# "CXXFLAGS" → the flags as a list, without optimisation and debug levels.
function(vorn_dpkg_buildflags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
      ${VORN_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g[0-9]*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

vorn_dpkg_buildflags(CPPFLAGS VORN_CPPFLAGS)
vorn_dpkg_buildflags(CFLAGS VORN_CFLAGS)
vorn_dpkg_buildflags(CXXFLAGS VORN_CXXFLAGS)
vorn_dpkg_buildflags(LDFLAGS VORN_LDFLAGS)

foreach(flag ${VORN_CPPFLAGS})
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
foreach(flag ${VORN_CFLAGS})
  add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
endforeach()
foreach(flag ${VORN_CXXFLAGS})
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
endforeach()
add_link_options(${VORN_LDFLAGS})
list(JOIN VORN_CPPFLAGS " " shown_cpp)
list(JOIN VORN_CXXFLAGS " " shown_cxx)
list(JOIN VORN_LDFLAGS " " shown_ld)
message(STATUS "dpkg-buildflags: ${shown_cpp} ${shown_cxx} | ${shown_ld}")
