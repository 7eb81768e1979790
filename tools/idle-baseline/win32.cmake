# Benchmark baseline for the idle agent: a hidden window with a one-second timer.
add_executable(kavrix-idle-baseline WIN32 ${CMAKE_CURRENT_LIST_DIR}/IdleBaseline.cpp)
