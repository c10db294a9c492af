# Benchmarks of the Ezycom area (ezycom_bench.cpp).
add_executable(ezycom_bench ${CMAKE_CURRENT_LIST_DIR}/ezycom_bench.cpp)
target_link_libraries(ezycom_bench PRIVATE news_factory news_ezycom benchmark::benchmark)
