# zan_library(<target>
#     [HEADERS <dir>]           public headers, installed flat under include/fleetdesk/<target>
#     [INSTALL]                 install the library, its headers and a pkg-config file
#     [PC_REQUIRES <module>...] pkg-config modules the public headers need
#     [PC_DESCRIPTION <text>])
#
# Gives a library of this tree what users of an installed library expect:
# VERSION/SOVERSION, hidden symbols with only the API exported, include
# folders that work both in the tree and installed, a namespaced alias
# Fleetdesk::<target>, and (INSTALL) a place in the Fleetdesk CMake package
# and a pkg-config file <target lower case>.pc.
#
# Symbol rule: a library is compiled with hidden visibility; every class or
# function of its public headers is marked ZAN_EXPORT (KIV_EXPORT in Kiv),
# or a C header wraps its declarations in
#   #pragma GCC visibility push(default) ... #pragma GCC visibility pop
# Anything unmarked is internal to the library and cannot be linked from
# outside it, tests included (white-box tests link the library's objects;
# see zan_library_objects).
#
# zan_library_objects(<target>
#     SOURCES <file>...         the library's sources (more may follow with
#                               target_sources(<target>Objects PRIVATE ...))
#     [INCLUDE <dir>...]        include folders of the library and of its
#                               white-box users (private headers)
#     [LINK <target>...]        what the objects and every user link publicly
#     [LINK_PRIVATE <target>...] what the shared library links privately
#     [DEFINE <NAME=value>...]  compile definitions of the objects
#     [INTERNAL])               also <target>Internal, a static archive of the
#                               same objects for white-box tests and benchmarks
#
# Compiles the sources once into <target>Objects (position independent,
# hidden symbols) and makes the shared library <target> of them. Call
# zan_library() on <target> afterwards for versions, headers and install.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZAN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/fleetdesk)
set(ZAN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Fleetdesk)

function(zan_library target)
  cmake_parse_arguments(PARSE_ARGV 1 Z "INSTALL" "HEADERS;PC_DESCRIPTION" "PC_REQUIRES")
  if(Z_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zan_library: unknown arguments ${Z_UNPARSED_ARGUMENTS}")
  endif()
  get_target_property(type ${target} TYPE)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(type STREQUAL "SHARED_LIBRARY")
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR}
      # Installed libraries find each other in their own folder.
      INSTALL_RPATH "$ORIGIN")
  endif()
  if(Z_HEADERS)
    if(NOT IS_DIRECTORY ${Z_HEADERS})
      message(FATAL_ERROR "zan_library(${target}): ${Z_HEADERS} is not a folder")
    endif()
    target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${Z_HEADERS}>
      $<INSTALL_INTERFACE:${ZAN_INSTALL_INCLUDEDIR}/${target}>)
  endif()
  add_library(Fleetdesk::${target} ALIAS ${target})

  if(NOT Z_INSTALL)
    return()
  endif()
  install(TARGETS ${target} EXPORT FleetdeskTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(Z_HEADERS)
    install(DIRECTORY ${Z_HEADERS}/ DESTINATION ${ZAN_INSTALL_INCLUDEDIR}/${target}
      FILES_MATCHING PATTERN "*.h")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZAN_INSTALLED_LIBRARIES ${target})

  # pkg-config: the library's own folder and the modules of the libraries
  # it links publicly (ours by their .pc names).
  string(TOLOWER ${target} pc)
  set(requires ${Z_PC_REQUIRES})
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  foreach(dep IN LISTS links)
    if(TARGET ${dep} AND NOT dep MATCHES "::")
      string(TOLOWER ${dep} dep_pc)
      list(APPEND requires ${dep_pc})
    endif()
  endforeach()
  list(JOIN requires ", " ZAN_PC_REQUIRES)
  file(RELATIVE_PATH ZAN_PC_RELPREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
  set(ZAN_PC_NAME ${target})
  set(ZAN_PC_DESCRIPTION "${Z_PC_DESCRIPTION}")
  set(ZAN_PC_LIB ${target})
  set(ZAN_PC_INCLUDE ${target})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/zanlib.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

function(zan_library_objects target)
  cmake_parse_arguments(PARSE_ARGV 1 Z "INTERNAL" ""
                        "SOURCES;INCLUDE;LINK;LINK_PRIVATE;DEFINE")
  if(Z_UNPARSED_ARGUMENTS OR NOT Z_SOURCES)
    message(FATAL_ERROR "zan_library_objects(${target}): SOURCES missing or unknown arguments "
                        "${Z_UNPARSED_ARGUMENTS}")
  endif()
  set(objects ${target}Objects)
  add_library(${objects} OBJECT ${Z_SOURCES})
  set_target_properties(${objects} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${objects} PUBLIC ${Z_INCLUDE})
  target_link_libraries(${objects} PUBLIC ${Z_LINK} ${Z_LINK_PRIVATE})
  if(Z_DEFINE)
    target_compile_definitions(${objects} PRIVATE ${Z_DEFINE})
  endif()

  add_library(${target} SHARED $<TARGET_OBJECTS:${objects}>)
  target_link_libraries(${target} PUBLIC ${Z_LINK} PRIVATE ${Z_LINK_PRIVATE})

  if(Z_INTERNAL)
    add_library(${target}Internal STATIC $<TARGET_OBJECTS:${objects}>)
    target_include_directories(${target}Internal PUBLIC ${Z_INCLUDE})
    target_link_libraries(${target}Internal PUBLIC ${Z_LINK} ${Z_LINK_PRIVATE})
  endif()
endfunction()

# Writes the Fleetdesk CMake package of every installed library; called once
# after all libraries are defined.
function(zan_install_package)
  get_property(libs GLOBAL PROPERTY ZAN_INSTALLED_LIBRARIES)
  set(ZAN_PACKAGE_COMPONENTS ${libs})
  install(EXPORT FleetdeskTargets NAMESPACE Fleetdesk:: DESTINATION ${ZAN_INSTALL_CMAKEDIR})
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/FleetdeskConfig.cmake.in
    ${CMAKE_BINARY_DIR}/FleetdeskConfig.cmake INSTALL_DESTINATION ${ZAN_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/FleetdeskConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/FleetdeskConfig.cmake
    ${CMAKE_BINARY_DIR}/FleetdeskConfigVersion.cmake DESTINATION ${ZAN_INSTALL_CMAKEDIR})
endfunction()
