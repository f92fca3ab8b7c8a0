# Finds liblzo2 (Debian's liblzo2-dev, or a build-local prefix given as LZO2_ROOT).
# Defines LZO2_FOUND and the imported target LZO2::lzo2.
find_path(LZO2_INCLUDE_DIR lzo/lzo1x.h HINTS ${LZO2_ROOT}/include)
find_library(LZO2_LIBRARY NAMES lzo2 liblzo2.a HINTS ${LZO2_ROOT}/lib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LZO2 REQUIRED_VARS LZO2_LIBRARY LZO2_INCLUDE_DIR)

if(LZO2_FOUND AND NOT TARGET LZO2::lzo2)
  add_library(LZO2::lzo2 UNKNOWN IMPORTED)
  set_target_properties(LZO2::lzo2 PROPERTIES
    IMPORTED_LOCATION ${LZO2_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LZO2_INCLUDE_DIR})
endif()
mark_as_advanced(LZO2_INCLUDE_DIR LZO2_LIBRARY)
