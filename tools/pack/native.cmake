# The package builder, a host tool; its library also serves the native tests.
find_library(LIBDEFLATE deflate REQUIRED)
add_library(kavrix_pack STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PackProject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackBuild.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackInspect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackText_iconv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackDeflate_libdeflate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/P256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackKeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackRelease.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NewFile_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemRandom_posix.cpp)
find_package(Threads REQUIRED)
target_link_libraries(kavrix_pack PUBLIC kavrix_core ${LIBDEFLATE} Threads::Threads)
add_executable(kavrix-pack ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(kavrix-pack kavrix_pack)
# The release fuzz target also reads key files; the .info one reads templates.
foreach(target fuzz_release fuzz_info)
  if(TARGET ${target})
    target_link_libraries(${target} kavrix_pack)
  endif()
endforeach()
if(TARGET kavrix-tests)
  target_link_libraries(kavrix-tests kavrix_pack)
  add_dependencies(kavrix-tests kavrix-pack)
endif()
