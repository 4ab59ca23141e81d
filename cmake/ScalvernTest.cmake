# The environment every test process runs in, the end-to-end roads' included.
# In a sanitizer build the leak check is on: tests/lsan.supp names the
# allocations the libraries below us keep for the life of the process, so
# a leak report left over is ours and fails the test.
set(SCALVERN_TEST_ENVIRONMENT
  "ASAN_OPTIONS=detect_leaks=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1")

# One test executable per class or behaviour group, run offscreen through CTest.
function(scalvern_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test scalvern_testdata ${T_LIBS})
  # Every load goes through the decoder helper.
  add_dependencies(${name} scalvern-decoder)
  add_test(NAME ${name} COMMAND ${name})
  # A test whose shared pictures are missing skips itself (tests/TestData.h).
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${SCALVERN_TEST_ENVIRONMENT}"
    SKIP_REGULAR_EXPRESSION "SKIP   : .*Shared picture collection not found"
    TIMEOUT 120)
endfunction()
