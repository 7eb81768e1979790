# Test program: one agent download of an update or notice file.
add_executable(kavrix-agent-fetch WIN32 ${CMAKE_CURRENT_LIST_DIR}/AgentFetch.cpp)
target_link_libraries(kavrix-agent-fetch kavrix_win)
