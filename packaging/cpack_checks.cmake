# Read by cpack before it packs: Debian packages install under /usr, and the files
# that name their own location (the pkg-config file, the help page's prefix) must have
# been configured for it.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "Debian packages install to /usr, but this build was configured "
                        "for ${CPACK_PACKAGING_INSTALL_PREFIX}: configure it with "
                        "-DCMAKE_INSTALL_PREFIX=/usr")
endif()
