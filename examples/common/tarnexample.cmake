# What the example programs share: tarn_example(PROGRAM SOURCE...) builds a C99 program linked with
# the TARN client library, which the including CMakeLists has found with find_package(tarncl32), and
# with this folder (tarnexample.h) on its include path.
set(TARN_EXAMPLE_COMMON_DIR ${CMAKE_CURRENT_LIST_DIR})

function(tarn_example program)
  add_executable(${program} ${ARGN})
  set_target_properties(${program} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON)
  target_include_directories(${program} PRIVATE ${TARN_EXAMPLE_COMMON_DIR})
  target_link_libraries(${program} PRIVATE tarncl32::tarncl32)
endfunction()
