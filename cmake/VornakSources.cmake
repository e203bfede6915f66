# Collects the sources of one or more folders (not their subfolders), so a
# new file joins its library without an edit here. A subsystem's ui/
# subfolders are left out: its windows are collected apart, into the
# library that holds the program's windows.
function(vornak_collect_sources out)
  set(found)
  foreach(dir IN LISTS ARGN)
    file(GLOB in_dir CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND found ${in_dir})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The program's and the driver's libraries compile in batches of sources
# too: most of a source's compile time goes into parsing the Qt and
# standard headers, which a batch parses once. Names local to one source
# are unique within its library, so a batch needs no wrapping namespace. A
# source that cannot share a translation unit is left out with
# SKIP_UNITY_BUILD_INCLUSION (and says why). With the option off every
# source compiles on its own, which shows that each includes what it uses.
option(VORNAK_UNITY_LIBS "Compile library sources in batches" ON)
set(VORNAK_UNITY_LIBS_BATCH_SIZE 8 CACHE STRING "Sources per batch in the program's and driver's libraries")
function(vornak_fast_library_build name)
  if(VORNAK_UNITY_LIBS)
    set_target_properties(${name} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${VORNAK_UNITY_LIBS_BATCH_SIZE})
  endif()
endfunction()

# One static library per program folder, or per group of folders that need
# each other: vornak_app_library(name folder...).
function(vornak_app_library name)
  vornak_collect_sources(srcs ${ARGN})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  vornak_warnings(${name})
  vornak_fast_library_build(${name})
endfunction()

# One position-independent object library per driver folder.
function(vornak_driver_objects name dir)
  vornak_collect_sources(srcs ${dir})
  add_library(${name} OBJECT ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  vornak_warnings(${name})
  vornak_fast_library_build(${name})
endfunction()

# One GoogleTest executable per test folder, or per list of folders
# ("a;b"), linking what it tests.
function(vornak_test_suite name dirs)
  set(srcs)
  foreach(dir IN LISTS dirs)
    file(GLOB in_dir CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND srcs ${in_dir})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  vornak_warnings(${name})
  vornak_fast_test_build(${name})
  # A test program's own sources compile unoptimised in both builds: they
  # are the larger part of each build and take a fifth less time so, while
  # the code they test keeps the build's optimisation. Without optimisation
  # the sanitizers miss nothing.
  target_compile_options(${name} PRIVATE -O0)
  vornak_add_gtest_tests(${name})
endfunction()

# The programs whose cases each run as a test of their own: their cases are
# long (a register's day over an emulator, a window waiting on one), so they
# spread over the cores one by one and a process's start costs nothing
# beside them.
set(VORNAK_TESTS_CASE_BY_CASE test_services_celdra test_services_datecs test_services_daisy test_ui test_ui_celdra)

# The tests of a GoogleTest program, listed when CTest starts. Every other
# program runs one process per test suite: a process's start (the loader,
# the libraries' set-up, under the sanitizers their shadow memory) costs
# more than most cases, thousands of times over on a machine of two cores.
function(vornak_add_gtest_tests name)
  set(environment "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  if(name IN_LIST VORNAK_TESTS_CASE_BY_CASE)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${environment}")
    return()
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  file(GENERATE OUTPUT "${base}_suites_include.cmake" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${name}>]==])
  if(NOT EXISTS [==[${base}_suites.cmake]==] OR
     NOT [==[${base}_suites.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==] OR
     NOT [==[${base}_suites.cmake]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE} OR
     NOT [==[${base}_suites.cmake]==] IS_NEWER_THAN [==[${PROJECT_SOURCE_DIR}/cmake/VornakTestSuites.cmake]==])
    set(TEST_EXECUTABLE [==[$<TARGET_FILE:${name}>]==])
    set(TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(TEST_ENVIRONMENT [==[${environment}]==])
    set(CTEST_FILE [==[${base}_suites.cmake]==])
    include([==[${PROJECT_SOURCE_DIR}/cmake/VornakTestSuites.cmake]==])
  endif()
  include([==[${base}_suites.cmake]==])
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_suites_include.cmake")
endfunction()

# Test programs compile in batches of sources: one compiler run parses
# GoogleTest and the project's headers once for several files. A source
# whose file-local names clash with another's in its batch keeps them in
# namespace VORNAK_UNITY_ID inside their anonymous namespace, or is left out with
# SKIP_UNITY_BUILD_INCLUSION.
option(VORNAK_UNITY_TESTS "Compile test sources in batches" ON)
set(VORNAK_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch in test programs")
function(vornak_fast_test_build name)
  # Outside a batch the name still stands for the file's own namespace.
  target_compile_definitions(${name} PRIVATE VORNAK_UNITY_ID=file_local)
  # Every test suite, and every case of the long ones, runs as a process of
  # its own, so start-up counts a thousand times over. A position-dependent
  # test program needs none of the million or so load-time relocations of a
  # large position-independent one: under the sanitizers that halves each
  # start. The sources stay position-independent (Qt requires it); the
  # shipped program stays PIE.
  if(VORNAK_HAVE_NO_PIE)
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  # The headers nearly every test file includes, parsed once per program
  # rather than once per batch: a quarter of each batch's compile time.
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <atomic> <chrono> <filesystem> <functional> <future> <map> <memory> <mutex> <string>
    <thread> <vector>)
  if(name MATCHES "^test_(foundation|bankpos|services|devices|ui)")
    target_precompile_headers(${name} PRIVATE <QByteArray> <QDateTime> <QDir> <QFile> <QString>)
  endif()
  if(name MATCHES "^test_(ui|devices_ui)")
    target_precompile_headers(${name} PRIVATE
      <QApplication> <QLabel> <QLineEdit> <QListWidget> <QPushButton> <QStackedWidget> <QTest> <QTimer>)
  endif()
  if(VORNAK_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${VORNAK_UNITY_BATCH_SIZE}
      UNITY_BUILD_UNIQUE_ID VORNAK_UNITY_ID)
  endif()
endfunction()
