# End-to-end runs of the robot's two modes, /TRACK and /NEWS, in scratch
# stations; the round trip through crashmail; stops at every file-system
# step (news_fault, a build of the robot for these tests only).
add_executable(news_fault ${CMAKE_CURRENT_LIST_DIR}/robot_fault_main.cpp)
target_link_libraries(news_fault PRIVATE news_app)
set_target_properties(news_fault PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app)

news_add_test(robot_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/robot_track_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/robot_news_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/robot_fault_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/robot_crashmail_test.cpp
  LIBS news_app news_testing)
if(TARGET robot_test)
  add_dependencies(robot_test news news_fault)
endif()
