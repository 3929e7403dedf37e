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
function(trellan_add_test name)
  cmake_parse_arguments(T "THREADED" "LABEL;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main trellan_warnings)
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
