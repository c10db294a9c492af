# The two working modes of `news` and what they are made of: the subscriber
# list, the netmail composer, /TRACK and /NEWS. Included by app/CMakeLists.txt.
target_sources(news_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/subscriber_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/station_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msgid_serial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/netmail_composer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subscription_tracker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/news_poster.cpp)

install(FILES ${PROJECT_SOURCE_DIR}/man/news.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

news_add_test(robot_unit_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/subscriber_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/netmail_composer_test.cpp
  LIBS news_app news_testing)
