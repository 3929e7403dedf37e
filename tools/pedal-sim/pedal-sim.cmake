# The virtual pedal: a shared library with the hidapi functions the program
# calls. It shares the frame and keys code of the link, kept private to it.
set(link_dir ${PROJECT_SOURCE_DIR}/src/link)
add_library(pedal_sim SHARED
  ${CMAKE_CURRENT_LIST_DIR}/PedalSim.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PedalSim.h
  ${link_dir}/PedalFrame.cpp
  ${link_dir}/PedalKeys.cpp)
target_include_directories(pedal_sim PUBLIC ${PROJECT_SOURCE_DIR}/tools PRIVATE ${PROJECT_SOURCE_DIR}/src)
set_target_properties(pedal_sim PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON AUTOMOC OFF)
find_package(Threads REQUIRED)
target_link_libraries(pedal_sim PRIVATE Threads::Threads trellan_warnings)
