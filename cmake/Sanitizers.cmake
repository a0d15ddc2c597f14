# Compile and link flags of the instrumented builds. They optimise at -O1: the
# sanitizers' own advice, and much quicker to compile than -O3.
if(NOT ZD_SANITIZER STREQUAL "none")
  add_compile_options(-O1)
endif()
if(ZD_SANITIZER STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(ZD_SANITIZER STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZD_SANITIZER STREQUAL "none")
  message(FATAL_ERROR "ZD_SANITIZER must be none, asan or tsan")
endif()

# Our own code builds without warnings.
add_compile_options(-Wall -Wextra)

# GCC 12 misreads std::string's operator+ with a literal on the left as an
# overlapping copy (GCC bug 105329); the warning says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
