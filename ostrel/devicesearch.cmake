# Toolkit-free device search, device map and LAN configuration protocol,
# used by the program, the simulator's tests and the benchmarks.
add_library(OstrelSearch STATIC
  ${CMAKE_SOURCE_DIR}/ostrel/devicerecord.cpp
  ${CMAKE_SOURCE_DIR}/ostrel/devicesearch.cpp
  ${CMAKE_SOURCE_DIR}/ostrel/lanprotocol.cpp)
target_include_directories(OstrelSearch PUBLIC ${CMAKE_SOURCE_DIR}/ostrel)
target_link_libraries(OstrelSearch PUBLIC Sondel SondelProto ZanBase Threads::Threads)
