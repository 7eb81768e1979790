# Baselines of the download benchmark (make bench): the least WinINet read-and-
# write loop, and the system's bare SHA-256, run under the same Wine as the stub.
add_executable(kavrix-bench-download ${CMAKE_CURRENT_LIST_DIR}/BenchDownload.cpp)
target_link_libraries(kavrix-bench-download wininet bcrypt)
