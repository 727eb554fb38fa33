# The engine's test programs again, linked against the engine built with
# AddressSanitizer and UndefinedBehaviorSanitizer, as tests of their own (<test>_asan)
# in the normal build and ctest run.
#
# pulsegrid_sanitized_test(<test>) links the object files of the test program <test>
# with sanitized twins of the project's libraries it links (pg_scan -> pg_scan_asan,
# ...). A twin is made once, from the sources, include roots and links of its library,
# however many tests use it; the tests themselves are not compiled again. So the added
# build is one more compile of the engine's libraries, about a minute and a half of
# processor time. The test code, its helpers (test_support, GoogleTest) and the
# system libraries are not instrumented: what is checked is our engine, as the tests
# drive it (a bad access or undefined operation inside it, or memory it leaks).
set(PULSEGRID_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
# Leaks are reported; a UBSan report ends the program (see -fno-sanitize-recover) with
# the stack that led to it.
set(PULSEGRID_SANITIZE_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
    "UBSAN_OPTIONS=print_stacktrace=1")

# The sanitized stand-in for one link item: a twin for our own static libraries
# (pg_*), the item itself for anything else. `$<LINK_ONLY:...>` items keep their form.
function(_pulsegrid_sanitized_item item out)
    set(name ${item})
    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
        set(name ${CMAKE_MATCH_1})
    endif()
    if(name MATCHES "::" AND NOT TARGET ${name})
        message(FATAL_ERROR "The sanitized twins link ${name} from tests/, where it is not "
                            "visible: import it GLOBAL where its library finds it")
    endif()
    if(TARGET ${name} AND name MATCHES "^pg_")
        get_target_property(type ${name} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
            pulsegrid_sanitized_library(${name})
            string(REPLACE "${name}" "${name}_asan" item "${item}")
        endif()
    endif()
    set(${out} "${item}" PARENT_SCOPE)
endfunction()

function(_pulsegrid_sanitized_links target out)
    get_target_property(items ${target} ${ARGN})
    set(mapped)
    if(items)
        foreach(item IN LISTS items)
            _pulsegrid_sanitized_item("${item}" twin)
            list(APPEND mapped "${twin}")
        endforeach()
    endif()
    set(${out} ${mapped} PARENT_SCOPE)
endfunction()

# The sources of `target` as absolute paths.
function(_pulsegrid_sources target out)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    list(TRANSFORM sources PREPEND ${dir}/ REGEX "^[^/$]")
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Everything a copy of `from` must compile with, given to `to`, with the sanitizers.
function(_pulsegrid_copy_compile_setup from to)
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS AUTOMOC)
        get_target_property(value ${from} ${property})
        if(value)
            set_property(TARGET ${to} PROPERTY ${property} "${value}")
        endif()
    endforeach()
    target_compile_options(${to} PRIVATE ${PULSEGRID_SANITIZE_FLAGS})
endfunction()

function(pulsegrid_sanitized_library lib)
    if(TARGET ${lib}_asan)
        return()
    endif()
    _pulsegrid_sources(${lib} sources)
    add_library(${lib}_asan STATIC ${sources})
    _pulsegrid_copy_compile_setup(${lib} ${lib}_asan)
    get_target_property(roots ${lib} INTERFACE_INCLUDE_DIRECTORIES)
    if(roots)
        set_property(TARGET ${lib}_asan PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${roots}")
    endif()
    # The same links, with the same visibility: LINK_LIBRARIES holds what the library
    # uses itself, INTERFACE_LINK_LIBRARIES what its users get.
    _pulsegrid_sanitized_links(${lib} links LINK_LIBRARIES)
    _pulsegrid_sanitized_links(${lib} interface INTERFACE_LINK_LIBRARIES)
    set_property(TARGET ${lib}_asan PROPERTY LINK_LIBRARIES "${links}")
    set_property(TARGET ${lib}_asan PROPERTY INTERFACE_LINK_LIBRARIES "${interface}")
    target_link_options(${lib}_asan INTERFACE ${PULSEGRID_SANITIZE_FLAGS})
endfunction()

function(pulsegrid_sanitized_test test)
    add_executable(${test}_asan $<TARGET_OBJECTS:${test}>)
    add_dependencies(${test}_asan ${test})
    _pulsegrid_sanitized_links(${test} links LINK_LIBRARIES)
    target_link_libraries(${test}_asan PRIVATE ${links})
    target_link_options(${test}_asan PRIVATE ${PULSEGRID_SANITIZE_FLAGS})
    add_test(NAME ${test}_asan COMMAND ${test}_asan)
    set_tests_properties(${test}_asan PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${PULSEGRID_SANITIZE_ENVIRONMENT}")
endfunction()
