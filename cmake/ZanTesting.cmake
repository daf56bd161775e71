# zan_add_tests(<Prefix>
#     [FILES <file or glob>...]   default: test_*.cpp; each file is one executable
#     [LINK <target>...]          libraries under test
#     [INCLUDE <dir>...]          extra include folders (white-box tests)
#     [DEFINE <NAME=value>...]    extra compile definitions
#     [ENV <NAME=value>]          one environment setting of every case
#     [DISPLAY]                   the cases draw on the shared virtual display
#     [OWN_MAIN]                  the file has its own main()
#     [DEVSIM])                   the cases start the device simulator
#
# Registers the tests of the calling folder: one executable per file, named
# <folder>_<file>, linked with ZanTestCommon, GoogleTest and GoogleMock, its
# cases discovered into CTest as "<Prefix>.<Suite>.<Case>". Every program
# starts with ZAN_DISCOVERY_ADDR=127.255.255.255 (tests/common/testenv.cpp)
# unless the environment says otherwise, so no search leaves the machine.
#
# A named file that does not exist, a glob that matches nothing, or a
# test_*.cpp of the folder or its subfolders that no call registers is a
# configure error: a test never silently drops out of the suite. A folder may
# sort its files into subfolders and name them relative to itself
# ("core/test_*.cpp"); the executable keeps the folder's name.
function(zan_add_tests prefix)
  cmake_parse_arguments(PARSE_ARGV 1 Z "OWN_MAIN;DEVSIM;DISPLAY" ""
                        "FILES;LINK;INCLUDE;DEFINE;ENV")
  if(Z_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zan_add_tests: unknown arguments ${Z_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT Z_FILES)
    set(Z_FILES test_*.cpp)
  endif()

  set(sources)
  foreach(pattern IN LISTS Z_FILES)
    if(pattern MATCHES "[*?]")
      file(GLOB matched CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
      if(NOT matched)
        message(FATAL_ERROR "zan_add_tests(${prefix}): no file matches ${pattern} in "
                            "${CMAKE_CURRENT_SOURCE_DIR}")
      endif()
      list(SORT matched)
      list(APPEND sources ${matched})
    elseif(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
      list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    else()
      message(FATAL_ERROR "zan_add_tests(${prefix}): ${CMAKE_CURRENT_SOURCE_DIR}/${pattern} "
                          "does not exist")
    endif()
  endforeach()

  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    set(exe ${folder}_${name})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${Z_LINK} ZanTestCommon ZanTestEnv GTest::gtest
                                         GTest::gmock)
    if(NOT Z_OWN_MAIN)
      target_link_libraries(${exe} PRIVATE GTest::gtest_main)
    endif()
    if(Z_INCLUDE)
      target_include_directories(${exe} PRIVATE ${Z_INCLUDE})
    endif()
    if(Z_DEFINE)
      target_compile_definitions(${exe} PRIVATE ${Z_DEFINE})
    endif()
    if(Z_DEVSIM)
      target_compile_definitions(${exe} PRIVATE DEVSIM_PATH="$<TARGET_FILE:devsim>")
      add_dependencies(${exe} devsim)
    endif()
    _zan_test_pch(${exe} "${Z_LINK}")
    # gtest_discover_tests (CMake 3.25) splits every list in its properties,
    # so a test folder can give one environment setting only.
    set(props)
    if(Z_ENV)
      list(LENGTH Z_ENV n)
      if(n GREATER 1)
        message(FATAL_ERROR "zan_add_tests(${prefix}): one ENV setting at most")
      endif()
      list(APPEND props ENVIRONMENT "${Z_ENV}")
    endif()
    set(args)
    if(Z_DISPLAY)
      zan_display_slot(lock args)
      list(APPEND props RESOURCE_LOCK ${lock})
    endif()
    if(props)
      set(props PROPERTIES ${props})
    endif()
    if(args)
      set(args EXTRA_ARGS ${args})
    endif()
    gtest_discover_tests(${exe} TEST_PREFIX "${prefix}." DISCOVERY_TIMEOUT 60 ${args} ${props})
    set_property(DIRECTORY APPEND PROPERTY ZAN_REGISTERED_TESTS ${src})
  endforeach()

  # Once the folder is read, every test_*.cpp in it must have been registered.
  get_property(checked DIRECTORY PROPERTY ZAN_TESTS_CHECKED)
  if(NOT checked)
    set_property(DIRECTORY PROPERTY ZAN_TESTS_CHECKED ON)
    cmake_language(DEFER CALL _zan_check_test_folder)
  endif()
endfunction()

# GoogleTest's header and the common standard headers, precompiled once for
# every test program that compiles with the same flags: the definitions and
# options the linked libraries hand on (wx's or SDL's, -pthread, ...) and the
# folder's own decide whether a header can be used, so they are the key. A
# small object library per key makes the header, the programs reuse it; a
# new test file lands on its key's header by itself. A program whose own
# definitions make the header unusable (the compiler says so) still builds,
# from the headers themselves.
set(ZAN_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable>
  <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <functional> <map> <memory> <mutex>
  <set> <sstream> <string> <thread> <vector>)
option(ZAN_PCH "Precompile the headers every test program includes" ON)

# The compile definitions and options that the targets of ARGN and what they
# link hand on to their users, in <out>.
function(_zan_usage_flags out)
  set(queue ${ARGN})
  set(seen)
  set(flags)
  while(queue)
    list(POP_FRONT queue item)
    # Libraries linked only ($<LINK_ONLY:...>) hand on no compile flags.
    if(item MATCHES "^\\$<" OR item IN_LIST seen)
      continue()
    endif()
    # An imported target of another folder (pkg-config's, found packages')
    # cannot be looked into from here: its name stands for its flags.
    if(NOT TARGET "${item}")
      if(item MATCHES "::")
        list(APPEND flags ${item})
      endif()
      continue()
    endif()
    list(APPEND seen ${item})
    foreach(prop INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
      get_target_property(value ${item} ${prop})
      if(value)
        list(APPEND flags ${value})
      endif()
    endforeach()
    get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND queue ${deps})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES flags)
  list(SORT flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

function(_zan_test_pch exe link)
  if(NOT ZAN_PCH)
    return()
  endif()
  _zan_usage_flags(flags ${link} ZanTestCommon GTest::gtest GTest::gmock)
  get_directory_property(dir_defs COMPILE_DEFINITIONS)
  get_directory_property(dir_opts COMPILE_OPTIONS)
  string(MD5 key "${flags}|${dir_defs}|${dir_opts}")
  string(SUBSTRING ${key} 0 10 key)
  set(host ZanTestPch_${key})
  if(NOT TARGET ${host})
    set(src ${CMAKE_BINARY_DIR}/zan_test_pch.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "// Carries the precompiled header of the test programs.\n")
    endif()
    add_library(${host} OBJECT ${src})
    # Compiled as the test programs are: position independent for an
    # executable (-fPIE), which the compiler checks when it uses the header.
    set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${host} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    target_link_libraries(${host} PRIVATE ${link} ZanTestCommon GTest::gtest GTest::gmock)
    set(headers ${ZAN_TEST_PCH_HEADERS})
    # Programs that see wx (through the windows they test) parse its
    # headers in every file: they share them precompiled too.
    if("__WXGTK__" IN_LIST flags)
      list(APPEND headers <wx/wx.h>)
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
  endif()
  target_precompile_headers(${exe} REUSE_FROM ${host})
  target_compile_options(${exe} PRIVATE -Wno-error=invalid-pch)
endfunction()

function(_zan_check_test_folder)
  file(GLOB_RECURSE present ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  get_property(registered DIRECTORY PROPERTY ZAN_REGISTERED_TESTS)
  foreach(src IN LISTS present)
    # A subfolder with a CMakeLists.txt of its own checks its own files.
    get_filename_component(dir ${src} DIRECTORY)
    set(own OFF)
    while(NOT dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      if(EXISTS ${dir}/CMakeLists.txt)
        set(own ON)
        break()
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(NOT own AND NOT src IN_LIST registered)
      message(FATAL_ERROR "${src} is not registered: add it to a zan_add_tests() call in "
                          "${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt")
    endif()
  endforeach()
endfunction()

# zan_display_slot(<lock variable> <arguments variable>)
#
# A window of one program can lie over another's, or a pointer move land in
# another's click, so programs drawing on the same display take turns on
# its lock. scripts/services.d/00-xvfb.sh starts two pairs of displays; each
# window program (in any folder) gets the next of the two slots: the lock
# to take, and the argument (none for slot 0, the default DISPLAY) that
# tests/common/testenv.cpp turns into the slot's DISPLAY and
# ZAN_DISPLAY_TIER0 before main.
function(zan_display_slot lock_var args_var)
  get_property(next GLOBAL PROPERTY ZAN_DISPLAY_NEXT_SLOT)
  if(NOT next)
    set(next 0)
  endif()
  math(EXPR slot "${next} % 2")
  math(EXPR next "${next} + 1")
  set_property(GLOBAL PROPERTY ZAN_DISPLAY_NEXT_SLOT ${next})
  set(${lock_var} ZanDisplay${slot} PARENT_SCOPE)
  if(slot EQUAL 0)
    set(${args_var} "" PARENT_SCOPE)
  else()
    set(${args_var} --zan-display=${slot} PARENT_SCOPE)
  endif()
endfunction()

# zan_add_fuzz_test(<Prefix.Name> <target> <fuzzer source>
#     [SOURCES <file>...]   further sources of the code under test (absolute)
#     [FROM <target>...]    libraries whose sources and include folders are
#                           compiled in, as the libraries build them
#     [INCLUDE <dir>...]    further include folders
#     [LINK <flag>...])     further link flags
#
# A libFuzzer target built with clang (the main build may use another
# compiler; scripts/install-deps.sh installs clang) from the folder's fuzzer
# source, and a test that runs it for 20 seconds over the folder's
# fuzz-seeds. New inputs go to a scratch folder in the build tree; the seeds
# stay as they are.
#
# In the ASan+UBSan build (ZAN_SANITIZE) the target is instead the main
# compiler's: the fuzzer source and SOURCES with a small driver
# (tests/common/fuzzdriver.cpp), linked with the FROM libraries as that build
# already made them. Its test runs every seed, then blind mutations of the
# seeds for a few seconds: the libraries are not compiled a second time for
# a coverage-guided run that the plain build's test does anyway.
function(zan_add_fuzz_test name target fuzzer)
  cmake_parse_arguments(PARSE_ARGV 3 Z "" "" "SOURCES;FROM;INCLUDE;LINK")
  if(Z_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zan_add_fuzz_test: unknown arguments ${Z_UNPARSED_ARGUMENTS}")
  endif()
  if(ZAN_SANITIZE)
    add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${fuzzer} ${Z_SOURCES}
                             ${CMAKE_SOURCE_DIR}/tests/common/fuzzdriver.cpp)
    target_include_directories(${target} PRIVATE ${Z_INCLUDE})
    target_link_libraries(${target} PRIVATE ${Z_FROM} ${Z_LINK})
    add_test(NAME ${name} COMMAND ${target} --seconds=5 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz-seeds)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1")
    return()
  endif()
  find_program(ZAN_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14 REQUIRED)
  set(srcs ${CMAKE_CURRENT_SOURCE_DIR}/${fuzzer} ${Z_SOURCES})
  set(incs)
  foreach(lib IN LISTS Z_FROM)
    get_target_property(lib_srcs ${lib} SOURCES)
    get_target_property(lib_dir ${lib} SOURCE_DIR)
    foreach(src IN LISTS lib_srcs)
      if(NOT IS_ABSOLUTE ${src})
        set(src ${lib_dir}/${src})
      endif()
      list(APPEND srcs ${src})
    endforeach()
    list(APPEND incs "-I$<JOIN:$<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>,$<SEMICOLON>-I>")
  endforeach()
  foreach(dir IN LISTS Z_INCLUDE)
    list(APPEND incs -I${dir})
  endforeach()
  # One compile a source, so the build runs them side by side and a change
  # recompiles only its own file (and the files that include a changed
  # header); line tables are what the fuzzer's and the sanitizers' reports
  # print.
  set(ldflag)
  if(ZAN_LINKER)
    set(ldflag -fuse-ld=${ZAN_LINKER})
  endif()
  set(objdir ${CMAKE_CURRENT_BINARY_DIR}/${target}.dir)
  file(MAKE_DIRECTORY ${objdir})
  set(objs)
  set(i 0)
  foreach(src IN LISTS srcs)
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${objdir}/${i}_${stem}.o)
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${ZAN_CLANGXX} -std=c++20 -gline-tables-only -O1
        -fsanitize=fuzzer-no-link,address,undefined ${incs} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Compiling ${stem} for the fuzz target ${target} with clang"
      COMMAND_EXPAND_LISTS
      VERBATIM)
    list(APPEND objs ${obj})
    math(EXPR i "${i} + 1")
  endforeach()
  set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${target})
  add_custom_command(
    OUTPUT ${bin}
    COMMAND ${ZAN_CLANGXX} -fsanitize=fuzzer,address,undefined ${objs} ${Z_LINK} ${ldflag}
      -lssl -lcrypto -lpthread -o ${bin}
    DEPENDS ${objs}
    COMMENT "Linking the fuzz target ${target} with clang"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${bin})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${target}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
    COMMAND ${bin} -max_total_time=20 -rss_limit_mb=2048 -print_final_stats=1
      ${corpus} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz-seeds)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1")
endfunction()

# Adds each folder of the list below the calling folder; a missing folder or
# a folder without a CMakeLists.txt is a configure error.
function(zan_add_folders)
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt is missing")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()
