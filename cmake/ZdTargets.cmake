# zd_library(<name> [QT] DEPS <targets...> [EXCLUDE <files...>] [ROOMS <folders...>])
# A static library from the .cpp files of the current folder and of its
# sub-folders named in ROOMS; include paths are written from src/
# ("text/Text.h"). A folder with no source yet gives an interface library so
# that its dependants still configure.
function(zd_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS;EXCLUDE;ROOMS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(room ${ARG_ROOMS})
    file(GLOB room_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.cpp)
    list(APPEND sources ${room_sources})
  endforeach()
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    # One compiler run per few units rather than per unit: most of a unit's time
    # is the headers it shares with its neighbours (Qt's above all), which an
    # empty compiler cache would otherwise compile again for every unit.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(ARG_QT)
      set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# zd_gtest(<source> [QT] DEPS <targets...>): one test program per *_test.cpp.
function(zd_gtest source)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  get_filename_component(stem ${source} NAME_WE)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(target ${folder}_${stem})
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  add_test(NAME ${target} COMMAND ${target})
  # Each program its own settings folder, empty unless it writes one: the
  # machine's own settings file never takes part in a test.
  set_tests_properties(${target} PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;ZD_SOURCE_DIR=${PROJECT_SOURCE_DIR};XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-config/${target}")
endfunction()

# Every *_test.cpp of the current folder and of its sub-folders named in
# ROOMS, each linked with DEPS; a room's tests are named after the folder too
# (core_handoff_queue_test for core/threads/handoff_queue_test.cpp).
function(zd_gtests_in_folder)
  cmake_parse_arguments(ARG "QT" "" "DEPS;ROOMS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(room ${ARG_ROOMS})
    file(GLOB room_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*_test.cpp)
    list(APPEND tests ${room_tests})
  endforeach()
  set(qt)
  if(ARG_QT)
    set(qt QT)
  endif()
  foreach(t ${tests})
    zd_gtest(${t} ${qt} DEPS ${ARG_DEPS})
  endforeach()
endfunction()

# zd_split_gtest(<program> <filter>...): the program's tests run as several
# ctest entries that ctest may run at the same time, which is what a program
# that mostly waits (on the browser, on paced downloads) needs: <program>/1, …
# run the tests each gtest filter names, and <program> itself runs every test
# that no filter names, so that each test still runs exactly once. The entries
# keep the program's properties (labels, timeout, environment); call it after
# setting them. The filters must not overlap.
function(zd_split_gtest program)
  set(index 0)
  foreach(filter ${ARGN})
    math(EXPR index "${index} + 1")
    add_test(NAME ${program}/${index} COMMAND ${program} --gtest_filter=${filter})
    foreach(property ENVIRONMENT LABELS TIMEOUT DISABLED)
      get_test_property(${program} ${property} value)
      if(value)
        set_tests_properties(${program}/${index} PROPERTIES ${property} "${value}")
      endif()
    endforeach()
  endforeach()
  # The rest by the environment rather than an argument: a program that starts
  # itself again with a filter of its own (tests/app/restart_test.cpp) overrides it.
  list(JOIN ARGN ":" named)
  set_property(TEST ${program} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${named}")
  # A fresh build folder has no record of the tests' durations yet: these long
  # ones start first, so that none of them is left to run alone at the end.
  set_tests_properties(${program} PROPERTIES COST 100)
  foreach(i RANGE 1 ${index})
    set_tests_properties(${program}/${i} PROPERTIES COST 100)
  endforeach()
endfunction()

# zd_browser_tests(<program>...): the programs that host the browser, labelled
# `browser`. Chromium runs threads of its own inside them whose hand-overs the
# thread sanitizer cannot follow, so the TSan run leaves them out
# (scripts/test.sh) and the TSan build does not compile them.
function(zd_browser_tests)
  # They wait longest: in a fresh build folder they start before the quick
  # ones, after the split ones (zd_split_gtest).
  set_tests_properties(${ARGN} PROPERTIES LABELS browser COST 50)
  if(ZD_SANITIZER STREQUAL "tsan")
    set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL ON)
    set_tests_properties(${ARGN} PROPERTIES DISABLED ON)
  endif()
endfunction()
