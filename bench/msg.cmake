# Benchmarks A and B of the *.MSG area (msg_bench.cpp); count_syscalls.sh
# runs its plain commands under strace.
add_executable(msg_bench ${CMAKE_CURRENT_LIST_DIR}/msg_bench.cpp)
target_link_libraries(msg_bench PRIVATE news_factory news_msg benchmark::benchmark)
