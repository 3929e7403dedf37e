# SPDX-License-Identifier: GPL-3.0-or-later
# The virtual pedal: a shared library with the hidapi functions the program
# calls. It speaks both protocols from its own code (checksum, answer, frame
# and packet parsing, CRC), never the link's.
file(GLOB pedal_sim_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
add_library(pedal_sim SHARED ${pedal_sim_sources})
target_include_directories(pedal_sim PUBLIC ${PROJECT_SOURCE_DIR}/tools)
set_target_properties(pedal_sim PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON AUTOMOC OFF)
find_package(Threads REQUIRED)
target_link_libraries(pedal_sim PRIVATE Threads::Threads trellan_warnings)
