# Finds GNU gettext's libgettextpo (Debian's libgettextpo-dev, or a build-local prefix given as
# GETTEXTPO_ROOT). Defines GettextPo_FOUND and the imported target GettextPo::gettextpo.
find_path(GETTEXTPO_INCLUDE_DIR gettext-po.h HINTS ${GETTEXTPO_ROOT}/include)
find_library(GETTEXTPO_LIBRARY NAMES gettextpo libgettextpo.a HINTS ${GETTEXTPO_ROOT}/lib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(GettextPo REQUIRED_VARS GETTEXTPO_LIBRARY GETTEXTPO_INCLUDE_DIR)

if(GettextPo_FOUND AND NOT TARGET GettextPo::gettextpo)
  add_library(GettextPo::gettextpo UNKNOWN IMPORTED)
  set_target_properties(GettextPo::gettextpo PROPERTIES
    IMPORTED_LOCATION ${GETTEXTPO_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${GETTEXTPO_INCLUDE_DIR})
endif()
mark_as_advanced(GETTEXTPO_INCLUDE_DIR GETTEXTPO_LIBRARY)
