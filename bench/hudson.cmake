# Benchmarks of the Hudson area (hudson_bench.cpp): writing, walking and
# searching a base of 10,000 messages on two boards, the time to read its
# five files whole, and the cost of a message as the base grows.
add_executable(hudson_bench ${CMAKE_CURRENT_LIST_DIR}/hudson_bench.cpp)
target_link_libraries(hudson_bench PRIVATE news_factory news_hudson benchmark::benchmark)
