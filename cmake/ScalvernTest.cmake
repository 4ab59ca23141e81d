# One test executable per class or behaviour group, run offscreen through CTest.
function(scalvern_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test scalvern_testdata ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  # A test whose shared pictures are missing skips itself (tests/TestData.h).
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0"
    SKIP_REGULAR_EXPRESSION "SKIP   : .*Shared picture collection not found"
    TIMEOUT 120)
endfunction()
