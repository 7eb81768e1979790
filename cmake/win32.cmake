# Windows build: the stub, its helper programs and the tests that run under Wine.
set(KAVRIX_HOST_TOOLS "" CACHE PATH "native build folder with host tools (pefix, kavrix-pack)")
add_compile_options(-Wall -Wextra)
add_compile_definitions(WINVER=0x0600 _WIN32_WINNT=0x0600 _WIN32_IE=0x0600 NOMINMAX)
# One self-contained .exe per program: no MinGW DLLs beside it.
add_link_options(-static -static-libgcc -static-libstdc++)
# The stub rides in every installer and agent file: each function and datum in
# its own section, so that the linker keeps only what is reached.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)
# Size before speed: extraction time goes to zlib and the system, not to this code.
string(REPLACE "-O3" "-Os" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
add_link_options(-fno-lto)

# Static zlib, named by its file: the stub must run where no zlib1.dll exists
# (Wine brings one along, so a dynamic link passes every test run under it).
find_library(KAVRIX_ZLIB_STATIC libz.a REQUIRED)
find_path(KAVRIX_ZLIB_INCLUDE zlib.h REQUIRED)

add_library(kavrix_core STATIC ${CORE_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_include_directories(kavrix_core PUBLIC ${CMAKE_SOURCE_DIR})
target_include_directories(kavrix_core PUBLIC ${KAVRIX_ZLIB_INCLUDE})
target_link_libraries(kavrix_core PUBLIC ${KAVRIX_ZLIB_STATIC})

add_library(kavrix_win STATIC ${WIN32_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(kavrix_win PUBLIC kavrix_core comctl32 gdi32 user32 kernel32 advapi32 shell32)
# Portable code calls a few system-facing functions that the Windows library
# provides (cluster size, user language): the two archives depend on each other.
target_link_libraries(kavrix_core INTERFACE kavrix_win)

# The package reader expects the PE header at offset 256; the linker puts it at
# 0x80, so a host tool moves it after linking.
function(kavrix_fix_pe_header target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KAVRIX_HOST_TOOLS}/kavrix-pefix $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

if(EXISTS ${CMAKE_SOURCE_DIR}/app/Stub_win32.cpp)
  # The stub gets its own build of the library code, made for size:
  # - optimised as a whole program: the linker alone cannot drop the unused
  #   functions of an object here, as the object's one unwind table refers to
  #   all of them;
  # - without exception tables, except in the files that catch: nothing else
  #   throws on purpose, and what the library throws ends the program either way.
  set(stubSources ${CORE_SOURCES} ${WIN32_SOURCES})
  foreach(f ${stubSources})
    file(READ ${f} text)
    if(text MATCHES "catch *\\(|throw ")
      set_source_files_properties(${f} PROPERTIES COMPILE_OPTIONS "-fexceptions;-funwind-tables")
    endif()
  endforeach()
  set(stubFlags -flto -fno-exceptions -fno-unwind-tables -fno-asynchronous-unwind-tables)
  add_library(kavrix_stub_code STATIC ${stubSources})
  target_include_directories(kavrix_stub_code PUBLIC ${CMAKE_SOURCE_DIR} ${KAVRIX_ZLIB_INCLUDE})
  target_compile_options(kavrix_stub_code PRIVATE ${stubFlags})
  # Built as C++20, the code makes its own copies of the string functions it
  # uses, instead of calling the library's prebuilt set, which the linker
  # would keep whole (about 60 KB with its unwind tables).
  set_target_properties(kavrix_stub_code PROPERTIES CXX_STANDARD 20)
  target_link_libraries(kavrix_stub_code PUBLIC ${KAVRIX_ZLIB_STATIC} comctl32 gdi32 user32 kernel32 advapi32 shell32)

  add_executable(kavrix-stub WIN32 ${CMAKE_SOURCE_DIR}/app/Stub_win32.cpp ${CMAKE_SOURCE_DIR}/app/StubTerminate_win32.cpp
                 ${CMAKE_SOURCE_DIR}/app/stub.rc)
  target_link_libraries(kavrix-stub kavrix_stub_code)
  set_target_properties(kavrix-stub PROPERTIES CXX_STANDARD 20)
  # Shipped without symbols; the map tells where the bytes go.
  target_compile_options(kavrix-stub PRIVATE ${stubFlags})
  target_link_options(kavrix-stub PRIVATE ${stubFlags} -flto-partition=one -s -Wl,-Map=${CMAKE_BINARY_DIR}/kavrix-stub.map)
  # The stub never starts a thread: it links the runtime of the compiler's
  # win32 thread model, which needs no POSIX thread layer (about 30 KB). Only
  # the builder uses threads, and it keeps the POSIX runtime.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name OUTPUT_VARIABLE posixRuntime
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(posixRuntimeDir "${posixRuntime}" DIRECTORY)
  string(REGEX REPLACE "-posix$" "-win32" win32RuntimeDir "${posixRuntimeDir}")
  if(NOT win32RuntimeDir STREQUAL posixRuntimeDir AND EXISTS ${win32RuntimeDir}/libstdc++.a)
    target_link_options(kavrix-stub PRIVATE -L${win32RuntimeDir})
  endif()
  kavrix_fix_pe_header(kavrix-stub)
endif()

file(GLOB TOOL_DIRS CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tools/*)
foreach(d ${TOOL_DIRS})
  if(EXISTS ${d}/win32.cmake)
    include(${d}/win32.cmake)
  endif()
endforeach()

# Win32-facing tests: one GoogleTest program, run under Wine by CTest's emulator.
# End-to-end tests live in the same program and start the built programs from
# KAVRIX_BIN (this build folder) and KAVRIX_HOST (the native build folder).
file(GLOB WIN32_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win32/*.cpp)
if(WIN32_TESTS)
  # The builder's own crypto signs the releases the end-to-end agent tests serve.
  add_executable(kavrix-win-tests ${WIN32_TESTS} ${CMAKE_SOURCE_DIR}/tools/pack/Sha256.cpp
                 ${CMAKE_SOURCE_DIR}/tools/pack/P256.cpp ${CMAKE_SOURCE_DIR}/tools/pack/SystemRandom_win32.cpp)
  target_link_libraries(kavrix-win-tests kavrix_win GTest::gtest_main)
  add_test(NAME kavrix-win-tests COMMAND kavrix-win-tests)
  set_tests_properties(kavrix-win-tests PROPERTIES
    ENVIRONMENT "KAVRIX_BIN=${CMAKE_BINARY_DIR};KAVRIX_HOST=${KAVRIX_HOST_TOOLS};KAVRIX_SRC=${CMAKE_SOURCE_DIR}"
    TIMEOUT 1800)

  # Double-byte record names under a Japanese code page: Wine takes a process's
  # code page from its Unix locale, so these tests run again in a locale made
  # here (only C locales are installed). The entry always exists; without the
  # locale its test fails and says so (KAVRIX_CODE_PAGE tells it what to expect).
  find_program(KAVRIX_LOCALEDEF localedef)
  set(jaLocale ${CMAKE_BINARY_DIR}/locale/ja_JP.UTF-8)
  if(KAVRIX_LOCALEDEF AND EXISTS /usr/share/i18n/locales/ja_JP)
    add_custom_command(OUTPUT ${jaLocale}/LC_CTYPE
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale
      COMMAND ${KAVRIX_LOCALEDEF} -i ja_JP -f UTF-8 ${jaLocale}
      VERBATIM)
    add_custom_target(kavrix-ja-locale ALL DEPENDS ${jaLocale}/LC_CTYPE)
  else()
    message(WARNING "No ja_JP locale source (Debian package locales; tools/install-deps.sh installs it): "
                    "kavrix-win-tests-japanese will fail.")
  endif()
  add_test(NAME kavrix-win-tests-japanese COMMAND kavrix-win-tests --gtest_filter=*JapaneseCodePage*)
  # A filter that finds no test, or a test that skips, is no run at all.
  set_tests_properties(kavrix-win-tests-japanese PROPERTIES
    ENVIRONMENT "KAVRIX_BIN=${CMAKE_BINARY_DIR};KAVRIX_HOST=${KAVRIX_HOST_TOOLS};KAVRIX_SRC=${CMAKE_SOURCE_DIR};LOCPATH=${CMAKE_BINARY_DIR}/locale;LC_ALL=ja_JP.UTF-8;KAVRIX_CODE_PAGE=932"
    FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests;\\[  SKIPPED \\]"
    TIMEOUT 600)
endif()
