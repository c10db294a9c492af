# End-to-end runs of `news`: start-up, run modes, control file and log.
news_add_test(entry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp
  LIBS news_testing)
if(TARGET entry_test)
  add_dependencies(entry_test news)
endif()
