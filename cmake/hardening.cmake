# VT_HARDEN: compile and link with Debian's hardening flags as dpkg-buildflags
# gives them (stack protector, fortified functions, format checks, full
# RELRO with immediate binding). Optimisation and debug information stay
# with CMAKE_BUILD_TYPE; the file-prefix map is left out because it names
# the clone's folder, which would keep clones from sharing compiler caches.
option(VT_HARDEN "Build with Debian's hardening flags (dpkg-buildflags)" OFF)
if(VT_HARDEN AND NOT VT_SANITIZE AND NOT VT_FUZZ)
  find_program(VT_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${VT_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g[0-9]*|-O[0-9sgz]?|-f(file|debug|macro)-prefix-map=.*)$")
    set(VT_HARDEN_${kind} ${flags})
  endforeach()
  add_compile_options(${VT_HARDEN_CPPFLAGS} ${VT_HARDEN_CXXFLAGS})
  add_link_options(${VT_HARDEN_LDFLAGS})
  message(STATUS "Hardening: ${VT_HARDEN_CPPFLAGS} ${VT_HARDEN_CXXFLAGS} ${VT_HARDEN_LDFLAGS}")
endif()
