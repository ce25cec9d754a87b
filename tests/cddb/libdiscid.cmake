# The CDDB tests check the disc identifier against an independent one,
# libdiscid's (Debian libdiscid-dev). Only this test program links it.
pkg_check_modules(LIBDISCID REQUIRED IMPORTED_TARGET libdiscid)
target_link_libraries(tests_cddb PRIVATE PkgConfig::LIBDISCID)
