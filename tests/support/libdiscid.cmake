# The disc identifier is checked against an independent one, libdiscid's
# (Debian libdiscid-dev): the CDDB tests on tables of contents, the manager's
# on the emulated drive. Only these test programs link it.
pkg_check_modules(LIBDISCID REQUIRED IMPORTED_TARGET libdiscid)
foreach(target IN ITEMS tests_cddb tests_manager)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE PkgConfig::LIBDISCID)
  endif()
endforeach()
