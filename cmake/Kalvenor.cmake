# Shared build helpers.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

set(KV_TEST_DATA_DIR ${CMAKE_SOURCE_DIR}/tests/data)

# A status that a function marks [[nodiscard]] is checked or dropped with a cast to void
# and a reason; in every build type, a call that ignores it does not compile.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Werror=unused-result>)
endif()

# mold links the three hundred test, replay and tool programs several times faster than
# the default linker; scripts/deps installs it, and the default linker serves without it.
find_program(KV_MOLD mold)
if(KV_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Sanitizer builds run several times slower, and CI may have only two cores: time limits
# of tests are scaled, and the tests that drive the real service get a longer one. A slow
# or shared machine sets its own multiplier when configuring (-DKV_TIMEOUT_SCALE=3).
set(KV_TIMEOUT_SCALE "" CACHE STRING "Multiplier of the tests' time limits (empty: 4 under sanitizers, else 1)")
if(KV_TIMEOUT_SCALE STREQUAL "")
  if(KV_SANITIZE)
    set(KV_TIMEOUT_SCALE 4)
  else()
    set(KV_TIMEOUT_SCALE 1)
  endif()
elseif(NOT KV_TIMEOUT_SCALE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "KV_TIMEOUT_SCALE must be a whole number from 1 up, not '${KV_TIMEOUT_SCALE}'")
endif()
# Under nice 10 on a busy shared machine the longest service test took 350 s.
math(EXPR KV_SERVICE_TEST_TIMEOUT "1200 * ${KV_TIMEOUT_SCALE}")

# Adds every folder below ROOT (up to three levels deep) that has a CMakeLists.txt.
function(kv_add_subdirs_with_lists root)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(d ${l} DIRECTORY)
    string(REPLACE "/" ";" parts ${d})
    list(LENGTH parts depth)
    if(depth LESS_EQUAL 4)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${d} ${CMAKE_BINARY_DIR}/${d})
    endif()
  endforeach()
endfunction()

# Most of the time spent compiling a test source goes into the variable-location debug
# information of its long TEST bodies. Line tables keep failing assertions, backtraces and
# sanitizer reports pointing at file and line; turn this off to inspect a test's locals.
option(KV_TEST_LINE_TABLES_ONLY "Compile test programs with line-table debug information only" ON)

# Test code is compiled at this level whatever the build type (the last -O on the command
# line wins): at -O2 a test source takes a third longer to compile than at -Og, while the
# code under test keeps the build type's level and the tests run about as fast.
set(KV_TEST_OPT_LEVEL "-Og" CACHE STRING "Optimisation of test programs' own sources")

# Test sources compile as unity builds too: about two thirds of a lone test source's compile
# time is GoogleTest's headers, read once a batch instead. Names private to a test source
# must be unique in its program (its group, below), as in a library.
set(KV_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per unity batch (0: the whole program)")

# Compile and link settings of every test program.
function(_kv_test_program target)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    KV_TEST_DATA_DIR="${KV_TEST_DATA_DIR}"
    KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_compile_options(${target} PRIVATE ${KV_TEST_OPT_LEVEL})
  if(KV_SANITIZE MATCHES "undefined")
    # UBSan checks the code under test, which the libraries hold; in a test's own long
    # bodies of assertions it doubles the compile time and finds nothing of the product's.
    # ASan stays on, so a test's stack buffers keep their guard zones.
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  if(KV_SANITIZE MATCHES "address")
    # The scope checks of a test's many assertion temporaries cost up to half of its
    # compile time; the libraries keep them for their own locals.
    target_compile_options(${target} PRIVATE -fno-sanitize-address-use-after-scope)
  endif()
  if(KV_TEST_LINE_TABLES_ONLY)
    # The last -g option on the command line wins, so this follows the build type's -g.
    target_compile_options(${target} PRIVATE -g1)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${KV_UNITY} UNITY_BUILD_BATCH_SIZE ${KV_TEST_UNITY_BATCH})
  if(KV_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

# The gtest filter that selects the suites SOURCES define (TEST, TEST_F, TEST_P, TYPED_TEST,
# TYPED_TEST_P, with the suite name on the macro's line); sets OUT_VAR to it and appends
# each suite to the list SUITES_VAR.
function(_kv_suite_filter out_var suites_var)
  set(patterns)
  set(suites ${${suites_var}})
  foreach(src IN LISTS ARGN)
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    file(STRINGS ${src} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\([ \t]*[A-Za-z_0-9]+[ \t]*,")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "^[ \t]*([A-Z_]+)[ \t]*\\([ \t]*([A-Za-z_0-9]+)" _ "${line}")
      set(kind ${CMAKE_MATCH_1})
      set(suite ${CMAKE_MATCH_2})
      if(kind STREQUAL "TEST" OR kind STREQUAL "TEST_F")
        list(APPEND patterns "${suite}.*")
      elseif(kind STREQUAL "TEST_P")
        list(APPEND patterns "*/${suite}.*" "${suite}.*")
      elseif(kind STREQUAL "TYPED_TEST")
        list(APPEND patterns "${suite}/*")
      else()
        list(APPEND patterns "*/${suite}/*")
      endif()
      list(APPEND suites ${suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  list(REMOVE_DUPLICATES suites)
  string(REPLACE ";" ":" filter "${patterns}")
  set(${out_var} "${filter}" PARENT_SCOPE)
  set(${suites_var} ${suites} PARENT_SCOPE)
endfunction()

# kv_add_gtest(NAME n LABEL l SOURCES ... LIBS ... [TIMEOUT s] [GROUP g])
# One CTest test carrying the folder label. Without GROUP it is a test binary of its own.
# With GROUP the sources join the binary g (made by the first test that names it, in any
# folder) and the test runs g with a filter that selects the suites its sources define:
# linking and GoogleTest's headers are paid once for the group, while CTest still runs the
# tests one by one in parallel. A suite belongs to one test of a group. Programs that
# need one of their own: those labelled "threads" (the TSan stage builds only theirs) or
# "sweep" (not built for the sanitizer stages), death tests, tests that leave state in
# their process, and targets given resources or definitions of their own.
function(kv_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;GROUP" "LABEL;SOURCES;LIBS" ${ARGN})
  if(T_GROUP)
    if(NOT TARGET ${T_GROUP})
      add_executable(${T_GROUP})
      _kv_test_program(${T_GROUP})
    endif()
    set(srcs)
    foreach(src IN LISTS T_SOURCES)
      get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND srcs ${src})
    endforeach()
    target_sources(${T_GROUP} PRIVATE ${srcs})
    target_link_libraries(${T_GROUP} PRIVATE ${T_LIBS})
    get_property(taken GLOBAL PROPERTY KV_GROUP_SUITES_${T_GROUP})
    set(suites)
    _kv_suite_filter(filter suites ${srcs})
    if(NOT suites)
      message(FATAL_ERROR "${T_NAME}: no TEST found in its sources for the group filter")
    endif()
    foreach(suite IN LISTS suites)
      if(suite IN_LIST taken)
        message(FATAL_ERROR "${T_NAME}: suite ${suite} is already a suite of another test of ${T_GROUP}")
      endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY KV_GROUP_SUITES_${T_GROUP} ${suites})
    set_property(GLOBAL APPEND PROPERTY KV_GROUP_FILTER_${T_GROUP} ${filter})
    add_test(NAME ${T_NAME} COMMAND ${T_GROUP} --gtest_brief=1 "--gtest_filter=${filter}")
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _kv_check_group [[${T_GROUP}]])")
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _kv_check_grouped_test [[${T_NAME}]] [[${T_GROUP}]])")
  else()
    add_executable(${T_NAME} ${T_SOURCES})
    _kv_test_program(${T_NAME})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
    if(KV_SANITIZE)
      # Runs once this folder's list is read, after its set_tests_properties calls
      # (EVAL, since a deferred call would read its arguments only then).
      cmake_language(EVAL CODE "cmake_language(DEFER CALL _kv_skip_sweep_in_sanitizer_build [[${T_NAME}]])")
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${KV_TIMEOUT_SCALE}")
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
endfunction()

# A sweep in a group would bring the whole group's program out of the sanitizer build, or
# keep the sweep in it: sweeps keep programs of their own.
function(_kv_check_grouped_test name group)
  get_test_property(${name} LABELS labels)
  if("sweep" IN_LIST labels)
    message(FATAL_ERROR "${name}: a test labelled sweep needs a program of its own (no GROUP)")
  endif()
  # What the group's whole run needs: every label and environment setting of its tests.
  set_property(GLOBAL APPEND PROPERTY KV_GROUP_LABELS_${group} ${labels})
  get_test_property(${name} ENVIRONMENT environment)
  if(environment)
    set_property(GLOBAL APPEND PROPERTY KV_GROUP_ENV_${group} ${environment})
  endif()
  get_test_property(${name} TIMEOUT timeout)
  get_property(total GLOBAL PROPERTY KV_GROUP_TIMEOUT_${group})
  if(NOT total)
    set(total 0)
  endif()
  math(EXPR total "${total} + ${timeout}")
  set_property(GLOBAL PROPERTY KV_GROUP_TIMEOUT_${group} ${total})
endfunction()

# Once every folder is read, one more test per group runs nothing and fails if the group
# holds a test that no filter selects (a suite the source scan did not see), which would
# otherwise never run.
function(_kv_check_group group)
  get_property(done GLOBAL PROPERTY KV_GROUP_CHECKED_${group})
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY KV_GROUP_CHECKED_${group} ON)
  get_property(filter GLOBAL PROPERTY KV_GROUP_FILTER_${group})
  string(REPLACE ";" ":" filter "${filter}")
  add_test(NAME ${group}_unselected COMMAND ${group} --gtest_list_tests "--gtest_filter=-${filter}")
  # A listed test is a line indented by two spaces (under its suite's line).
  set_tests_properties(${group}_unselected PROPERTIES FAIL_REGULAR_EXPRESSION "(^|\n)  [A-Za-z_]" TIMEOUT 60)
  # And the whole program once, unfiltered, in one process: a test that passes only alone
  # (it leans on, or leaves behind, process-wide state) fails here. Release builds only: the
  # sanitizer stages already run every test once, and order is the same in every build. A
  # variable set by two of the group's tests takes the first setting.
  if(KV_SANITIZE)
    return()
  endif()
  get_property(labels GLOBAL PROPERTY KV_GROUP_LABELS_${group})
  list(REMOVE_DUPLICATES labels)
  get_property(environment GLOBAL PROPERTY KV_GROUP_ENV_${group})
  set(names)
  set(merged)
  foreach(setting IN LISTS environment)
    string(REGEX MATCH "^[^=]+" variable "${setting}")
    if(NOT variable IN_LIST names)
      list(APPEND names ${variable})
      list(APPEND merged "${setting}")
    endif()
  endforeach()
  get_property(timeout GLOBAL PROPERTY KV_GROUP_TIMEOUT_${group})
  math(EXPR cap "1800 * ${KV_TIMEOUT_SCALE}")
  if(timeout GREATER cap)
    set(timeout ${cap})
  endif()
  add_test(NAME ${group}_whole COMMAND ${group} --gtest_brief=1)
  set_tests_properties(${group}_whole PROPERTIES LABELS "${labels};whole" TIMEOUT ${timeout})
  if(merged)
    set_tests_properties(${group}_whole PROPERTIES ENVIRONMENT "${merged}")
  endif()
endfunction()

# The sanitizer stages leave out the exhaustive sweeps (label "sweep"), so a program that
# only carries a sweep is not built there by default (it can still be built by name).
function(_kv_skip_sweep_in_sanitizer_build name)
  get_test_property(${name} LABELS labels)
  if("sweep" IN_LIST labels)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# kv_add_fuzzer(NAME n SOURCES ... LIBS ... [CORPUS dir])
# With KV_FUZZ the target is a libFuzzer binary; otherwise it links a small driver
# that replays every file of CORPUS, and CTest runs that replay as a regression test.
function(kv_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  if(KV_FUZZ)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY KV_FUZZERS "${F_NAME}|${F_CORPUS}")
  else()
    # The replay driver is compiled once for all of them.
    if(NOT TARGET kv_fuzz_replay_main)
      add_library(kv_fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    endif()
    target_link_libraries(${F_NAME} PRIVATE kv_fuzz_replay_main)
    if(F_CORPUS)
      add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME} ${F_CORPUS})
      math(EXPR _kv_replay_timeout "300 * ${KV_TIMEOUT_SCALE}")
      set_tests_properties(${F_NAME}_replay PROPERTIES LABELS fuzz TIMEOUT ${_kv_replay_timeout})
    endif()
  endif()
endfunction()

# Libraries compile as unity builds: batches of their sources in one unit each, so the shared
# headers are read once a batch. Names private to a source (anonymous namespaces, statics)
# must therefore be unique within their library, and a macro or using-directive of a source
# reaches the sources after it. Sources with options of their own (the processor-level
# units) are compiled alone. KV_UNITY=OFF compiles every source alone.
option(KV_UNITY "Compile libraries in batches of sources" ON)
# 0 puts a whole library in one unit: a check that every private name is unique in it.
set(KV_UNITY_BATCH 8 CACHE STRING "Sources per unity batch (0: the whole library)")
function(kv_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${KV_UNITY} UNITY_BUILD_BATCH_SIZE ${KV_UNITY_BATCH})
  # GCC takes the sources a batch includes for headers, and so warns of every class in
  # them with a member of a type from the anonymous namespace.
  if(KV_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

# kv_glob_library(TARGET name [FLAT] [SHARED] [DIRS d ...] [LIBS ...] [PRIVATE_LIBS ...])
# A library made of every .cpp/.c file under DIRS (default: the current folder),
# so that several units can be added to one folder without touching this file.
# The folder above the current one is the include root: headers are included as
# "foundation/base/Object.h", "platform/os/Thread.h" and so on.
# SHARED makes a shared library, for state that the program and the shared objects it
# links must see once (the window system's handle table). The static libraries it
# takes in (PRIVATE_LIBS) keep their symbols inside it, so the program's own copies
# never bind to them; LIBS stay the interface its users link too.
function(kv_glob_library)
  cmake_parse_arguments(L "FLAT;SHARED" "TARGET" "DIRS;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT L_DIRS)
    set(L_DIRS .)
  endif()
  # FLAT: the folders' own files only, for a folder whose subfolders are targets of their own.
  set(glob GLOB_RECURSE)
  if(L_FLAT)
    set(glob GLOB)
  endif()
  set(srcs)
  foreach(d IN LISTS L_DIRS)
    file(${glob} found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  if(srcs)
    if(L_SHARED)
      add_library(${L_TARGET} SHARED ${srcs})
      target_link_options(${L_TARGET} PRIVATE -Wl,--exclude-libs,ALL)
    else()
      add_library(${L_TARGET} STATIC ${srcs})
    endif()
    kv_unity(${L_TARGET})
    target_include_directories(${L_TARGET} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${L_TARGET} PUBLIC ${L_LIBS} Threads::Threads PRIVATE ${L_PRIVATE_LIBS})
  else()
    add_library(${L_TARGET} INTERFACE)
    target_include_directories(${L_TARGET} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${L_TARGET} INTERFACE ${L_LIBS} Threads::Threads)
  endif()
endfunction()

# kv_embed_resources(TARGET t [BLOB name] RESOURCES TYPE NAME FILE [TYPE NAME FILE ...])
# Packs the files into a resource container and links it into the target's
# ".kvres" section, where the module-resource reader finds it in the file.
# A NAME of decimal digits is a numeric id. FILE is relative to the current folder.
# BLOB names the container's files (default: the target), so that one folder can add
# more than one container to a target.
function(kv_embed_resources)
  cmake_parse_arguments(R "" "TARGET;BLOB" "RESOURCES" ${ARGN})
  if(NOT R_BLOB)
    set(R_BLOB ${R_TARGET})
  endif()
  set(args)
  set(files)
  list(LENGTH R_RESOURCES count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 3)
    math(EXPR n "${i} + 1")
    math(EXPR f "${i} + 2")
    list(GET R_RESOURCES ${i} type)
    list(GET R_RESOURCES ${n} name)
    list(GET R_RESOURCES ${f} file)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND args ${type} ${name} ${file})
    list(APPEND files ${file})
  endforeach()
  set(blob ${CMAKE_CURRENT_BINARY_DIR}/${R_BLOB}.kvres)
  add_custom_command(OUTPUT ${blob}
    COMMAND kvrespack ${blob} ${args}
    DEPENDS kvrespack ${files} VERBATIM)
  # A grouped program may be made in another folder, and a custom command only gets a rule
  # through a target of its own folder: this one, which the program waits for.
  add_custom_target(${R_BLOB}_resources DEPENDS ${blob})
  add_dependencies(${R_TARGET} ${R_BLOB}_resources)
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${R_BLOB}_kvres.c)
  set(content [=[/* Generated: links the resource container into the ".kvres" section. */
__asm__(".section .kvres,\"a\"\n.balign 16\n.incbin \"@BLOB@\"\n.previous\n");
]=])
  string(REPLACE "@BLOB@" "${blob}" content "${content}")
  file(WRITE ${src} "${content}")
  # Alone, not in a unity batch: the batch's unit would not wait for the container.
  set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS ${blob} SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${R_TARGET} PRIVATE ${src})
endfunction()
