# zandrel_add_gtest(NAME name SOURCES file... LIBS target...)
# A GoogleTest executable registered with CTest. Tests are listed when CTest runs, not at build
# time, so building needs no display.
function(zandrel_add_gtest)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30)
endfunction()
