# File access over the platform layer: retrying shared files, line files and
# the platform clock as DOS stamps.
add_library(news_files
  ${CMAKE_CURRENT_LIST_DIR}/current_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_file.cpp
)
target_link_libraries(news_files PUBLIC news_platform news_support)

news_add_test(files_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/shared_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_file_test.cpp
  LIBS news_files)
