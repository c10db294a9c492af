# news-area: the operator's command over the area factory. Included by
# app/CMakeLists.txt.
add_executable(news-area
  ${CMAKE_CURRENT_LIST_DIR}/news_area_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/area_tool.cpp)
target_link_libraries(news-area PRIVATE news_factory news_files news_support news_platform)
set_target_properties(news-area PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app)
install(TARGETS news-area RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/news-area.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

news_add_test(area_tool_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/area_tool_test.cpp ${CMAKE_CURRENT_LIST_DIR}/area_tool.cpp
  LIBS news_factory news_files news_support news_platform)
