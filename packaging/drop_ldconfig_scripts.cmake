# Run by cpack once it has made the packages. CPack gives a package with a shared
# library postinst and postrm scripts that call ldconfig; Debian packages leave that
# to libc's ldconfig trigger (packaging/libmetrovox/triggers), so those scripts are
# taken out again and the package is put together anew.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    set(tree ${deb}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND ${DPKG_DEB} --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    set(dropped FALSE)
    foreach(script postinst postrm)
        set(path ${tree}/DEBIAN/${script})
        if(EXISTS ${path})
            file(READ ${path} text)
            # Only the script CPack writes: set -e and an ldconfig call, nothing else.
            string(REGEX REPLACE "#![^\n]*|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|ldconfig|fi|[ \t\n]"
                                 "" rest "${text}")
            if(text MATCHES "ldconfig" AND rest STREQUAL "")
                file(REMOVE ${path})
                set(dropped TRUE)
            endif()
        endif()
    endforeach()
    if(dropped)
        execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build ${tree} ${deb}
                        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(REMOVE_RECURSE ${tree})
endforeach()
