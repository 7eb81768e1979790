# Test program: restarts an agent from a process with windows, as an agent copy does.
add_executable(kavrix-agent-restart WIN32 ${CMAKE_CURRENT_LIST_DIR}/AgentRestart.cpp)
target_link_libraries(kavrix-agent-restart kavrix_win)
