# The robot's benchmarks (robot_bench.cpp): the real `news` program in
# scratch stations, /NEWS and /TRACK.
if(TARGET news AND TARGET news_factory)
  add_executable(robot_bench ${CMAKE_CURRENT_LIST_DIR}/robot_bench.cpp)
  target_link_libraries(robot_bench PRIVATE news_app benchmark::benchmark)
  target_compile_definitions(robot_bench PRIVATE NEWS_PROGRAM="$<TARGET_FILE:news>")
  add_dependencies(robot_bench news)
endif()
