# Finds GNU gettext's libgettextpo, the library that reads and writes PO files: Debian's
# libgettextpo-dev on Linux, or in the Windows cross build the static libgettextpo.a that
# scripts/build-win32-deps puts in the build-local prefix (found through CMAKE_FIND_ROOT_PATH, or
# GettextPo_ROOT).
# Defines GettextPo_FOUND, GettextPo_VERSION (from LIBGETTEXTPO_VERSION in gettext-po.h) and the
# imported target GettextPo::gettextpo.
#
# The Windows libgettextpo.a holds its gnulib part and needs nothing beyond what every mingw
# program links (KERNEL32 and the C runtime); it is built without iconv, so it handles the UTF-8
# PO files it writes and reads but converts no other charset.
find_path(GettextPo_INCLUDE_DIR gettext-po.h)
find_library(GettextPo_LIBRARY NAMES gettextpo libgettextpo.a)

if(GettextPo_INCLUDE_DIR AND EXISTS ${GettextPo_INCLUDE_DIR}/gettext-po.h)
  # (major << 16) + (minor << 8) + subminor, in hexadecimal.
  file(STRINGS ${GettextPo_INCLUDE_DIR}/gettext-po.h _gettextpo_version_line
       REGEX "^#define[ \t]+LIBGETTEXTPO_VERSION[ \t]+0x[0-9a-fA-F]+")
  set(_hex2 "[0-9a-fA-F][0-9a-fA-F]")
  if(_gettextpo_version_line MATCHES "0x(${_hex2})(${_hex2})(${_hex2})")
    math(EXPR _gettextpo_major "0x${CMAKE_MATCH_1}")
    math(EXPR _gettextpo_minor "0x${CMAKE_MATCH_2}")
    math(EXPR _gettextpo_patch "0x${CMAKE_MATCH_3}")
    set(GettextPo_VERSION ${_gettextpo_major}.${_gettextpo_minor}.${_gettextpo_patch})
  endif()
  unset(_gettextpo_version_line)
  unset(_hex2)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(GettextPo
  REQUIRED_VARS GettextPo_LIBRARY GettextPo_INCLUDE_DIR
  VERSION_VAR GettextPo_VERSION)

if(GettextPo_FOUND AND NOT TARGET GettextPo::gettextpo)
  add_library(GettextPo::gettextpo UNKNOWN IMPORTED)
  set_target_properties(GettextPo::gettextpo PROPERTIES
    IMPORTED_LOCATION ${GettextPo_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${GettextPo_INCLUDE_DIR})
endif()
mark_as_advanced(GettextPo_INCLUDE_DIR GettextPo_LIBRARY)
