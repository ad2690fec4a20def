# kvq_library(<name> [DEPS <targets...>] [SUBDIRS <folders...>] [ONLY <files...>] [EXCEPT <files...>])
#   Static library kvq_<name> from every .cpp in the calling folder (not recursive).
#   SUBDIRS adds the .cpp files of those sub-folders to the same library.
#   ONLY takes just the named files (relative to the folder), EXCEPT all but them: a folder may so
#   give the part of it that needs no window, network or desktop libraries a library of its own.
function(kvq_library name)
  cmake_parse_arguments(A "" "" "DEPS;SUBDIRS;ONLY;EXCEPT" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sd IN LISTS A_SUBDIRS)
    file(GLOB sub CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sd}/*.cpp)
    list(APPEND srcs ${sub})
  endforeach()
  if(A_ONLY OR A_EXCEPT)
    set(named)
    foreach(f IN LISTS A_ONLY A_EXCEPT)
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
        message(FATAL_ERROR "kvq_library(${name}): no file ${f}")
      endif()
      list(APPEND named ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endforeach()
    if(A_ONLY)
      set(srcs ${named})
    else()
      list(REMOVE_ITEM srcs ${named})
    endif()
  endif()
  if(NOT srcs)
    # A folder whose sources are not written yet: headers only.
    add_library(kvq_${name} INTERFACE)
    target_include_directories(kvq_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${KVQ_GENERATED_DIR})
    target_link_libraries(kvq_${name} INTERFACE ${A_DEPS} Threads::Threads)
    set_property(GLOBAL APPEND PROPERTY KVQ_ALL_LIBS kvq_${name})
    return()
  endif()
  add_library(kvq_${name} STATIC ${srcs})
  kvq_unity_batches(kvq_${name})
  target_include_directories(kvq_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${KVQ_GENERATED_DIR})
  target_link_libraries(kvq_${name} PUBLIC ${A_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY KVQ_ALL_LIBS kvq_${name})
endfunction()

# kvq_path_define(<NAME> <value>)
#   A folder or program path the code reads as a string macro from "kvq_build_paths.h".
#   Kept out of the compile flags so that a build in another folder shares the compiler
#   cache for every source that does not include the header.
function(kvq_path_define name value)
  set_property(GLOBAL APPEND PROPERTY KVQ_PATH_DEFINES "#define ${name} \"${value}\"")
endfunction()

# kvq_unity_batches(<target> [<size>])
#   Compiles the target's sources in batches of <size> (default eight) per translation unit: the
#   shared headers are parsed once a batch instead of once a file. Every library is built so, and
#   every test program in batches of sixteen (their fixtures' headers are most of each file's
#   compile time). The sources of one target therefore share no file-local names, and reach GL
#   only through platform/gl.h (GLEW's header must come before gl.h in a batch).
option(KVQ_UNITY "Compile sources in batches" ON)
function(kvq_unity_batches target)
  set(size 8)
  if(ARGC GREATER 1)
    set(size ${ARGV1})
  endif()
  if(KVQ_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()

# kvq_test_options(<target> [<level>])
#   Test programs compile at -O1: most of their code is set-up and assertions run once, so -O2
#   costs about a fifth more compile time for no shorter run. The libraries they test keep -O2.
#   Tests of windows and programs spend their run in the program, the X server and the renderer:
#   they pass -O0, which compiles in about two thirds of the time of -O1.
function(kvq_test_options target)
  set(level -O1)
  if(ARGC GREATER 1)
    set(level ${ARGV1})
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:${level}>)
endfunction()

# Runs a test program, on an Xvfb server of its own when the test's environment asks for one.
set(KVQ_OWN_DISPLAY_RUNNER ${CMAKE_SOURCE_DIR}/tests/support/own_display.sh)

# kvq_own_display(<test target> <regex> [<property> <value>...])
#   The target's tests whose names match regex drive real X input (focus, pointer, keyboard map)
#   or find windows by title: each gets a display of its own, so they run beside the other tests.
#   Extra properties (labels, time-out) are set on the same tests.
function(kvq_own_display target regex)
  string(MD5 key "${regex}")  # one file per call: a target may have several
  set(f ${CMAKE_CURRENT_BINARY_DIR}/${target}_own_display_${key}.cmake)
  string(REPLACE ";" " " props "${ARGN}")
  file(WRITE ${f} "foreach(t IN LISTS ${target}_TESTS)\n  if(t MATCHES \"${regex}\")\n"
                  "    set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT KVQ_OWN_DISPLAY=1 ${props})\n"
                  "  endif()\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${f})
endfunction()

# kvq_test(<subsystem> [UNOPTIMISED] [LIBS <targets...>])
#   tests/<subsystem>/*_test.cpp     -> <subsystem>_tests     labels: <subsystem>
#   tests/<subsystem>/*_gl_test.cpp  -> <subsystem>_gl_tests  labels: <subsystem>;gl
#   UNOPTIMISED: the test code compiles at -O0 (see kvq_test_options).
function(kvq_test sub)
  cmake_parse_arguments(A "UNOPTIMISED" "" "LIBS" ${ARGN})
  set(level -O1)
  if(A_UNOPTIMISED)
    set(level -O0)
  endif()
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB gl CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_gl_test.cpp)
  set(plain ${all})
  if(gl)
    list(REMOVE_ITEM plain ${gl})
  endif()
  if(plain)
    add_executable(${sub}_tests ${plain})
    kvq_unity_batches(${sub}_tests 16)
    kvq_test_options(${sub}_tests ${level})
    target_link_libraries(${sub}_tests PRIVATE ${A_LIBS} kvq_testsupport GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${sub}_tests PROPERTIES LABELS "${sub}" TIMEOUT 120
      DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(gl)
    add_executable(${sub}_gl_tests ${gl})
    kvq_unity_batches(${sub}_gl_tests 16)
    kvq_test_options(${sub}_gl_tests ${level})
    target_link_libraries(${sub}_gl_tests PRIVATE ${A_LIBS} kvq_testsupport GTest::gtest_main GTest::gmock)
    # Tests marked with KVQ_OWN_DISPLAY=1 (kvq_own_display) start on an X server of their own.
    set_target_properties(${sub}_gl_tests PROPERTIES CROSSCOMPILING_EMULATOR ${KVQ_OWN_DISPLAY_RUNNER})
    gtest_discover_tests(${sub}_gl_tests PROPERTIES TIMEOUT 120
      DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # Two labels cannot pass through the discovery properties; set them after discovery.
    set(lf ${CMAKE_CURRENT_BINARY_DIR}/${sub}_gl_labels.cmake)
    file(WRITE ${lf} "foreach(t IN LISTS ${sub}_gl_tests_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${sub};gl\")\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lf})
  endif()
endfunction()

# kvq_fuzz_bodies(<test target> <fuzz target...>)
#   Builds fuzz/<name>/<name>_fuzz_body.cpp into a test program, whose tests replay the seeds
#   through it (tests/support/fuzz_seeds.h). Bodies keep their own file-local names, so they stay
#   out of the program's batches.
function(kvq_fuzz_bodies target)
  foreach(name IN LISTS ARGN)
    set(src ${CMAKE_SOURCE_DIR}/fuzz/${name}/${name}_fuzz_body.cpp)
    target_sources(${target} PRIVATE ${src})
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# kvq_booleans_reference()
#   CGAL's answers for the tests and the benches (tests/booleans/cgal_reference.h): one object,
#   compiled once by whichever folder asks first, as CGAL compiles slowly.
function(kvq_booleans_reference)
  if(NOT TARGET kvq_booleans_reference)
    add_library(kvq_booleans_reference STATIC ${CMAKE_SOURCE_DIR}/tests/booleans/cgal_reference.cpp)
    # At -O1 it compiles in two thirds of the time, and the tests that ask it take no longer.
    target_compile_options(kvq_booleans_reference PRIVATE -frounding-math $<$<CONFIG:Release>:-O1>)
    target_include_directories(kvq_booleans_reference PUBLIC ${CMAKE_SOURCE_DIR}/tests/booleans)
    target_link_libraries(kvq_booleans_reference PUBLIC kvq_booleans)
  endif()
endfunction()

# kvq_bench(<name> SOURCES <files...> [LIBS <targets...>])
#   Benchmark program, also run in CTest with --quick (label bench).
function(kvq_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${A_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${A_LIBS})
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  add_test(NAME bench.${name} COMMAND bench_${name} --quick)
  set_tests_properties(bench.${name} PROPERTIES LABELS bench TIMEOUT 300)
endfunction()

# kvq_fuzz(<name> SOURCES <files...> [LIBS <targets...>])
function(kvq_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${A_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
