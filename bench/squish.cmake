# Benchmarks of the Squish area (squish_bench.cpp): writing into new and full
# bases, walking and searching a base of 10,000 messages against the time to
# read its three files whole.
add_executable(squish_bench ${CMAKE_CURRENT_LIST_DIR}/squish_bench.cpp)
target_link_libraries(squish_bench PRIVATE news_factory news_squish benchmark::benchmark)
