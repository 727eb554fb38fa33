# The fuzz build's instrumentation, for every target of the tree: coverage for
# libFuzzer, AddressSanitizer, and UndefinedBehaviorSanitizer with every report fatal,
# so that the fuzzer keeps the input that caused it. Only clang has libFuzzer.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PULSEGRID_FUZZ needs clang and its libFuzzer runtime "
                        "(CC=clang CXX=clang++; scripts/fuzz.sh sets them)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -gline-tables-only)
add_link_options(-fsanitize=address,undefined)
