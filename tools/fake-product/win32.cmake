# Test helper: a product program that the agent shuts down before an update.
add_executable(kavrix-fake-product WIN32 ${CMAKE_CURRENT_LIST_DIR}/FakeProduct.cpp)
target_link_libraries(kavrix-fake-product kavrix_core user32 kernel32)
