# Build options and the warning set every Morvane target shares.
option(MORVANE_WERROR "Treat warnings as errors" OFF)
option(MORVANE_BUILD_UI "Build the Qt window (needs Qt 6 Widgets)" ON)
option(MORVANE_BUILD_TESTS "Build the tests" ON)
option(MORVANE_BUILD_BENCH "Build the benchmarks" OFF)
option(MORVANE_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(MORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

if(MORVANE_BUILD_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang: configure with CC=clang CXX=clang++")
endif()

# The fuzzing build runs under the sanitizers too.
if(MORVANE_SANITIZE OR MORVANE_BUILD_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Applies the project's standard and warnings to one target, privately; in
# the fuzzing build also the fuzzer's coverage instrumentation, so that the
# engine the fuzz targets link is instrumented by its own settings.
function(morvane_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  if(MSVC)
    # The engine's and the window's texts are UTF-8 source.
    target_compile_options(${target} PRIVATE /utf-8)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(MORVANE_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
  if(MORVANE_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
