# The package builder for Windows hosts (a console program).
add_executable(kavrix-pack
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackProject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackBuild.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackInspect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackText_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackDeflate_zlib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/P256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackKeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackRelease.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NewFile_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemRandom_win32.cpp)
target_link_libraries(kavrix-pack kavrix_core)
