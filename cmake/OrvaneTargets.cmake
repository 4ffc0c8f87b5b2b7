# orvane_add_subdirectories(): adds every direct subfolder that has a CMakeLists.txt,
# for the folders that group several libraries (models/, devices/, tools/ ...).
function(orvane_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# orvane_unity_for_several_sources(<target> <sources...>): a program of one source has nothing to
# batch; it is compiled as it stands, so that its object (and the compiler cache's entry) is the
# same with and without ORVANE_UNITY.
function(orvane_unity_for_several_sources target)
  list(LENGTH ARGN source_count)
  if(source_count LESS 2)
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endif()
endfunction()

# orvane_unity_by_graphics_api(<target>): the renderers call the Direct3D 11 and 12 layers by one
# alias (d3d, util) in every file, so a batch holds the sources of one graphics API only.
function(orvane_unity_by_graphics_api target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    set(group common)
    foreach(api d3d11 d3d12)
      if(source MATCHES "${api}")
        set(group ${api})
      endif()
    endforeach()
    set_property(SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP ${group})
  endforeach()
endfunction()

# orvane_tests(NAME <exe> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [TIMEOUT <s>])
# One GoogleTest executable; every TEST becomes its own ctest case.
function(orvane_tests)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  orvane_unity_for_several_sources(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock orvane_test_main Threads::Threads)
  # ctest starts a test program once per case. Position-dependent test programs need none of
  # the million relative relocations a sanitizer build's globals carry, which cut each start by
  # about a third there. Installed programs stay position-independent.
  target_link_options(${T_NAME} PRIVATE -no-pie)
  include(GoogleTest)
  gtest_discover_tests(${T_NAME}
    TEST_PREFIX "${T_NAME}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_ENV)
    # Discovery hands its properties on as one flat list, which splits several variables into
    # separate property words; the environment is set on the discovered tests afterwards.
    set(env_script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake)
    file(WRITE ${env_script} "foreach(test IN LISTS ${T_NAME}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${T_ENV}]==])\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_script})
  endif()
endfunction()

# orvane_test_programs(PREFIX <p> SOURCES <test files...> [SEPARATE <file names...>]
#                      [SHARED_SOURCES <files...>] LIBS <targets...> [ENV <VAR=value...>] [TIMEOUT <s>])
# A folder's test files make one program, <p>_tests: the unity build batches them and it links
# once. A file named under SEPARATE (without .cpp) keeps a program of its own, <p>_<name>, for what
# must not reach the other files. Every case is still its own ctest entry and process. The names of
# the programs are returned in <p>_test_programs, for the settings they all take.
function(orvane_test_programs)
  cmake_parse_arguments(P "" "PREFIX;TIMEOUT" "SOURCES;SEPARATE;SHARED_SOURCES;LIBS;ENV" ${ARGN})
  set(options LIBS ${P_LIBS})
  if(P_ENV)
    list(APPEND options ENV ${P_ENV})
  endif()
  if(P_TIMEOUT)
    list(APPEND options TIMEOUT ${P_TIMEOUT})
  endif()
  set(grouped "")
  set(programs "")
  foreach(source IN LISTS P_SOURCES)
    get_filename_component(name ${source} NAME_WE)
    if(name IN_LIST P_SEPARATE)
      orvane_tests(NAME ${P_PREFIX}_${name} SOURCES ${source} ${P_SHARED_SOURCES} ${options})
      list(APPEND programs ${P_PREFIX}_${name})
    else()
      list(APPEND grouped ${source})
    endif()
  endforeach()
  if(grouped)
    orvane_tests(NAME ${P_PREFIX}_tests SOURCES ${grouped} ${P_SHARED_SOURCES} ${options})
    list(PREPEND programs ${P_PREFIX}_tests)
  endif()
  set(${P_PREFIX}_test_programs ${programs} PARENT_SCOPE)
endfunction()

# orvane_fuzz_targets(LIBS <targets...>): one libFuzzer program per fuzz/*_fuzz.cpp of the
# folder, in the fuzzing build only (ORVANE_FUZZ), all of them behind the target fuzz_targets.
function(orvane_fuzz_targets)
  if(NOT ORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(fuzz_source IN LISTS fuzz_sources)
    get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
    add_executable(${fuzz_name} ${fuzz_source})
    target_link_libraries(${fuzz_name} PRIVATE ${F_LIBS})
    target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${fuzz_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz_targets ${fuzz_name})
  endforeach()
endfunction()

# orvane_benchmark(NAME <exe> SOURCES <files...> LIBS <targets...>)
function(orvane_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  orvane_unity_for_several_sources(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
endfunction()
