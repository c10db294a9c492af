# news-area end to end.
news_add_test(area_tool_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/area_tool_test.cpp
  LIBS news_factory news_files news_support news_platform news_testing)
if(TARGET area_tool_test)
  add_dependencies(area_tool_test news-area)
endif()

news_add_test(area_tool_ezycom_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/area_tool_ezycom_test.cpp
  LIBS news_testing)
if(TARGET area_tool_ezycom_test)
  add_dependencies(area_tool_ezycom_test news-area)
endif()
