# Benchmarks of the JAM area (jam_bench.cpp): writing, walking and searching
# a base of 10,000 messages against the time to read its four files whole.
add_executable(jam_bench ${CMAKE_CURRENT_LIST_DIR}/jam_bench.cpp)
target_link_libraries(jam_bench PRIVATE news_factory news_jam benchmark::benchmark)
