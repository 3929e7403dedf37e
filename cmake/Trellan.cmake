# SPDX-License-Identifier: GPL-3.0-or-later
# Shared build helpers.

# trellan_bundle_program(target): puts an executable into the runnable bundle.
function(trellan_bundle_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TRELLAN_BUNDLE_DIR})
endfunction()

# trellan_export_headers(target): the public include path of the library of
# the current src/ folder. It is a folder of the build's own that holds only a
# link named after the source folder, so "folder/File.h" reaches this
# library's headers and no other's: a target sees another folder's headers
# only when it links that folder's library.
set(TRELLAN_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
function(trellan_export_headers target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${TRELLAN_INCLUDE_DIR}/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Linking: lld (Debian package lld) takes a third of the time of ld.bfd, which
# counts for the many test programs.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TRELLAN_HAVE_LLD)
if(TRELLAN_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Precompiled headers: GoogleTest's and Qt's headers cost more to compile than
# most test sources. Every test source takes them from one precompiled header
# (trellan_test_pch, shared with REUSE_FROM). GCC uses it only where the
# macros it was made with are defined alike, so every test program is given
# the same Qt modules (trellan_test_base) and the header is made without Qt
# Test, whose macros name each test's folder; where it cannot be used GCC
# reads the headers as text (-Winvalid-pch says so in the build log). Sources
# of src/ gain little: a small source takes longer to load the precompiled
# header than to read the few headers it includes. Off by default: measured
# without ccache, a test source's compile took as long with it as without, in
# the normal build (-O2 -g) and the ASan one (-O1 -g1); the time goes into
# instantiating and generating code, not into reading headers (about 2 of
# 10-25 CPU seconds), and every build makes and loads a 190-230 MB header.
option(TRELLAN_PCH "Precompile Qt's and GoogleTest's headers for the tests" OFF)
set(TRELLAN_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <QApplication> <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QObject> <QProcess>
  <QString> <QStringList> <QTemporaryDir> <QTimer> <QWidget>
  <algorithm> <atomic> <functional> <memory> <optional> <string> <thread> <vector>)

# _trellan_pch_donor(target headers... LIBS libs...): a library that only
# carries a precompiled header for others to reuse.
function(_trellan_pch_donor target)
  cmake_parse_arguments(D "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/${target}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Carries a precompiled header.\n")
  add_library(${target} OBJECT ${source})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${target} PRIVATE ${D_LIBS})
  target_precompile_headers(${target} PRIVATE ${D_HEADERS})
endfunction()

# trellan_add_test(name SOURCES ... [LIBS ...] [THREADED] [LABEL label]
#                  [RESOURCE_LOCK resource])
# One GoogleTest program; THREADED marks code that threads share, which the
# ThreadSanitizer build runs (target `threaded_tests`, ctest label `threads`).
# LABEL names a ctest label other than `unit` (for example `faults`).
# RESOURCE_LOCK names a resource its tests hold: ctest runs no two tests that
# hold it at once.
if(NOT TARGET threaded_tests)
  add_custom_target(threaded_tests)
endif()
function(_trellan_test_base)
  if(TARGET trellan_test_base)
    return()
  endif()
  add_library(trellan_test_base INTERFACE)
  target_link_libraries(trellan_test_base INTERFACE
    GTest::gtest GTest::gmock GTest::gtest_main Qt6::Widgets Qt6::Multimedia trellan_warnings)
  # Each test program's cache, settings, logs and data are in a temporary home.
  target_sources(trellan_test_base INTERFACE ${PROJECT_SOURCE_DIR}/tests/support/PrivateHome.cpp)
  if(TRELLAN_PCH)
    _trellan_pch_donor(trellan_test_pch HEADERS ${TRELLAN_TEST_PCH_HEADERS} LIBS trellan_test_base)
  endif()
endfunction()
function(trellan_add_test name)
  cmake_parse_arguments(T "THREADED" "LABEL;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  _trellan_test_base()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} trellan_test_base)
  if(TRELLAN_PCH)
    target_precompile_headers(${name} REUSE_FROM trellan_test_pch)
  endif()
  target_compile_definitions(${name} PRIVATE
    TRELLAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TRELLAN_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TRELLAN_BUNDLE_DIR="${TRELLAN_BUNDLE_DIR}")
  # One label per test: a list would break the discovered tests' properties.
  set(labels unit)
  if(T_LABEL)
    set(labels ${T_LABEL})
  endif()
  if(T_THREADED)
    set(labels threads)
    add_dependencies(threaded_tests ${name})
  endif()
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 300
               ENVIRONMENT QT_QPA_PLATFORM=offscreen ${lock})
endfunction()
