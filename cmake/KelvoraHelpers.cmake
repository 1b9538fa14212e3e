set(KELVORA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)

# kelvora_layer(<target> <STATIC|SHARED|OBJECT> sources...): a layer library with the
# project's warnings and src/ as its include root.
function(kelvora_layer target kind)
  add_library(${target} ${kind} ${ARGN})
  target_compile_options(${target} PRIVATE ${KELVORA_WARNINGS})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()

# kelvora_program(<target> sources...): an executable of the installation folder.
function(kelvora_program target)
  add_executable(${target} ${ARGN})
  target_compile_options(${target} PRIVATE ${KELVORA_WARNINGS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()

# kelvora_test(<layer> sources... LIBS libs...): one GoogleTest binary per layer, its tests
# named "<layer>.<Suite>.<Test>" (ctest -R '^<layer>\.' runs a layer) and labelled with the
# tier each suite declares in its source (support/tier.h), so that each tier runs alone
# (ctest -L headless|x|e2e). Test binaries live outside dist/.
function(kelvora_test layer)
  cmake_parse_arguments(ARG "" "X_TESTS;E2E_TESTS" "LIBS" ${ARGN})
  if(ARG_X_TESTS OR ARG_E2E_TESTS)
    message(FATAL_ERROR "kelvora_test(${layer}): a suite declares its tier in its source "
      "(KELVORA_TEST_TIER(Suite, kX) from support/tier.h), not in X_TESTS or E2E_TESTS")
  endif()
  set(target ${layer}_tests)
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${target} PRIVATE ${KELVORA_WARNINGS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} test_main GTest::gmock Threads::Threads)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    KELVORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KELVORA_DIST_DIR="${KELVORA_DIST_DIR}"
    KELVORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  kelvora_discover_tests(${target} PREFIX ${layer})
endfunction()

# kelvora_discover_tests(<target> PREFIX <prefix> [LABELS labels...] [PROPERTIES ...]): the
# tests of a GoogleTest binary that links test_main, registered after each build of it
# as "<prefix>.<Suite>.<Test>", each labelled with its tier and LABELS, with a time-out of
# 900 s unless PROPERTIES (ctest test properties) say otherwise.
function(kelvora_discover_tests target)
  cmake_parse_arguments(ARG "" "PREFIX" "LABELS;PROPERTIES" ${ARGN})
  set(settings ${CMAKE_CURRENT_BINARY_DIR}/${target}_discovery.cmake)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  string(JOIN " " properties TIMEOUT 900 ${ARG_PROPERTIES})
  file(GENERATE OUTPUT ${settings} CONTENT "set(binary [==[$<TARGET_FILE:${target}>]==])
set(prefix [==[${ARG_PREFIX}]==])
set(labels [==[${ARG_LABELS}]==])
set(properties [==[${properties}]==])
set(working_directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(tests_file [==[${tests_file}]==])
")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D SETTINGS=${settings} -P ${CMAKE_SOURCE_DIR}/cmake/KelvoraTestList.cmake
    BYPRODUCTS ${tests_file}
    VERBATIM)
  file(WRITE ${include_file} "if(EXISTS [==[${tests_file}]==])
  include([==[${tests_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# kelvora_script_test(<name> <headless|x|e2e> COMMAND command... [LABELS labels...]
#   [PROPERTIES ...]): a test that is not a GoogleTest binary, with its tier.
function(kelvora_script_test name tier)
  cmake_parse_arguments(ARG "" "" "COMMAND;LABELS;PROPERTIES" ${ARGN})
  if(NOT tier MATCHES "^(headless|x|e2e)$")
    message(FATAL_ERROR "kelvora_script_test(${name}): the tier is headless, x or e2e, not \"${tier}\"")
  endif()
  list(PREPEND ARG_LABELS ${tier})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPERTIES})
  if(tier STREQUAL "headless")
    # Without the run's X server, as the GoogleTest tests of the tier (KelvoraTestList.cmake).
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION "DISPLAY=unset:")
  endif()
endfunction()

# kelvora_test_preload(<target> <source>): a library a test preloads into a program it starts,
# to interpose some of its calls; built beside the test binaries, a library of its own so
# that the test binary does not take those calls itself.
function(kelvora_test_preload target source)
  add_library(${target} SHARED ${source})
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  target_compile_options(${target} PRIVATE ${KELVORA_WARNINGS})
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# kelvora_bench(<name> sources... LIBS libs...): a program that prints figures; never a test.
function(kelvora_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${KELVORA_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_compile_definitions(${name} PRIVATE
    KELVORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KELVORA_DIST_DIR="${KELVORA_DIST_DIR}")
endfunction()

# The non-program files of the installation folder: resources/ and the files of install/.
function(kelvora_dist_files)
  add_custom_target(dist_files ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVORA_DIST_DIR}/resources
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources ${KELVORA_DIST_DIR}/resources
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/install ${KELVORA_DIST_DIR}
    # Left there by builds from before the tests' programs had a folder of their own.
    COMMAND ${CMAKE_COMMAND} -E rm -f ${KELVORA_DIST_DIR}/test_drag_source
    COMMENT "Laying out the installation folder ${KELVORA_DIST_DIR}")
endfunction()

# kelvora_build_directories(<out>): every folder the build added, the top one first, each
# before the folders it added.
function(kelvora_build_directories out)
  set(pending ${CMAKE_SOURCE_DIR})
  set(found)
  while(pending)
    list(POP_FRONT pending directory)
    list(APPEND found ${directory})
    get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${children})
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# kelvora_source_targets(<out>): the targets defined under src/, in the order CMake made them.
function(kelvora_source_targets out)
  kelvora_build_directories(directories)
  list(FILTER directories INCLUDE REGEX "^${CMAKE_SOURCE_DIR}/src/")
  set(found)
  foreach(directory IN LISTS directories)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND found ${targets})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The programs, shared libraries and modules of src/: what the installation folder ships.
function(kelvora_shipped_targets out)
  kelvora_source_targets(targets)
  set(programs)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      list(APPEND programs ${target})
    endif()
  endforeach()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()

# The command that judges the installation folder (tools/dist_check.py): every program,
# library, script or link in it must be one of the shipped targets' files, which the folder's
# .shipped-programs lists (written by kelvora_dist_target from the targets). Whatever lies
# there ships, in the installation and in the demo's update packages. The script is found
# beside these helpers, so a project of the tests' own that includes them is judged by it too.
function(kelvora_dist_check_command out)
  cmake_path(SET script NORMALIZE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/dist_check.py")
  set(${out} Python3::Interpreter ${script} ${KELVORA_DIST_DIR} PARENT_SCOPE)
endfunction()

# The target "dist": only what the installation folder holds (programs, shared and loadable
# modules of src/, and dist_files), so the demo builds without the tests and benchmarks;
# the folder is judged once they are built.
function(kelvora_dist_target)
  kelvora_shipped_targets(programs)
  set(listed)
  foreach(target IN LISTS programs)
    string(APPEND listed "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,${KELVORA_DIST_DIR}>\n")
  endforeach()
  file(GENERATE OUTPUT ${KELVORA_DIST_DIR}/.shipped-programs CONTENT "${listed}")
  kelvora_dist_check_command(check)
  add_custom_target(dist COMMAND ${check} COMMENT "Judging the installation folder ${KELVORA_DIST_DIR}" VERBATIM)
  add_dependencies(dist dist_files ${programs})
endfunction()

# kelvora_dist_check_target(): "dist_check", part of a build of everything and built after
# every other target such a build builds (each target of each folder not left out of it):
# the installation folder judged after each such build, whatever wrote into it and
# however. Called once every target exists.
function(kelvora_dist_check_target)
  kelvora_build_directories(directories)
  set(built)
  foreach(directory IN LISTS directories)
    get_property(left_out DIRECTORY ${directory} PROPERTY EXCLUDE_FROM_ALL)
    if(left_out)
      continue()
    endif()
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(not_built ${target} EXCLUDE_FROM_ALL)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT not_built)
        list(APPEND built ${target})
      endif()
    endforeach()
  endforeach()
  kelvora_dist_check_command(check)
  add_custom_target(dist_check ALL COMMAND ${check} COMMENT "Judging the installation folder ${KELVORA_DIST_DIR}" VERBATIM)
  add_dependencies(dist_check ${built})
endfunction()

# kelvora_linked_archives(<out> <target>): the project's static libraries that a link of
# <target> brings in, <target> itself included: its own links, and what each of them links
# in turn (their private links too, which a static library hands on to the link).
function(kelvora_linked_archives out target)
  set(pending ${target})
  set(seen)
  set(archives)
  while(pending)
    list(POP_FRONT pending item)
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(type ${item} TYPE)
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    elseif(type STREQUAL "STATIC_LIBRARY")
      list(APPEND archives ${item})
    elseif(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT item STREQUAL target)
      continue()  # a shared library or objects: linked as they are
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${item} ${property})
      if(links)
        string(REGEX REPLACE "\\$<LINK_ONLY:([^>]*)>" "\\1" links "${links}")
        list(APPEND pending ${links})
      endif()
    endforeach()
  endwhile()
  set(${out} ${archives} PARENT_SCOPE)
endfunction()

# kelvora_describe_targets(<file>): writes what the build knows of each target of src/ as
# JSON, for the layer check (tests/layers): its type and folder, its source files, the
# targets it links (all of them, and those whose headers it hands on to its users: its
# public links) and its include folders in the order the compiler searches them; and the
# build folder, where the generated sources are. Called once every target exists (the
# tests' too), so that a link of src/ to one of them shows.
function(kelvora_describe_targets file)
  kelvora_source_targets(targets)
  set(entries)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(folder ${target} SOURCE_DIR)
    set(sources)
    get_target_property(listed ${target} SOURCES)
    if(NOT listed)
      set(listed)
    endif()
    foreach(source IN LISTS listed)
      if(NOT source MATCHES "\\$<")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE)
        list(APPEND sources "\"${source}\"")
      endif()
    endforeach()
    # A library's own links; an interface library has only the links it hands on. Objects
    # taken as sources are linked as well.
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(objects ${target} SOURCES)
    get_target_property(interface_objects ${target} INTERFACE_SOURCES)
    kelvora_linked_targets(links ${links} ${objects} ${interface_objects})
    get_target_property(usage ${target} INTERFACE_LINK_LIBRARIES)
    foreach(kind links usage)
      set(names)
      foreach(item IN LISTS ${kind})
        if(kind STREQUAL "links" OR item IN_LIST targets)
          list(APPEND names "\"${item}\"")
        endif()
      endforeach()
      list(JOIN names ", " ${kind})
    endforeach()
    # An interface library's files are compiled with what it hands on.
    set(property INCLUDE_DIRECTORIES)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(property INTERFACE_INCLUDE_DIRECTORIES)
    endif()
    set(includes "\"$<JOIN:$<TARGET_PROPERTY:${target},${property}>,\"$<COMMA> \">\"")
    list(JOIN sources ", " sources)
    list(APPEND entries "    \"${target}\": {\"type\": \"${type}\", \"folder\": \"${folder}\",
      \"sources\": [${sources}],
      \"links\": [${links}], \"usage\": [${usage}],
      \"include_dirs\": [${includes}]}")
  endforeach()
  list(JOIN entries ",\n" body)
  file(GENERATE OUTPUT ${file} CONTENT "{\"binary_dir\": \"${CMAKE_BINARY_DIR}\", \"targets\": {\n${body}\n}}\n")
endfunction()

# kelvora_linked_targets(<out> items...): the project's own targets that link items or
# sources name, each once: as a target (an alias as the target it stands for), or through
# its file, its objects or a link feature ($<TARGET_FILE:...>, $<TARGET_OBJECTS:...>,
# $<LINK_ONLY:...>, $<LINK_LIBRARY:...>). Imported targets, files and flags are left out.
function(kelvora_linked_targets out)
  set(found)
  foreach(item IN LISTS ARGN)
    set(names)
    if(item MATCHES "^\\$<")
      string(REGEX MATCHALL "\\$<(TARGET_FILE|TARGET_LINKER_FILE|TARGET_OBJECTS|LINK_ONLY|LINK_LIBRARY:[A-Za-z_]+),?[^$<>]+>"
        wrapped "${item}")
      foreach(expression IN LISTS wrapped)
        string(REGEX REPLACE "^\\$<[^:]+:([A-Za-z_]+,)?([^>]+)>$" "\\2" named "${expression}")
        string(REPLACE "," ";" named "${named}")
        list(APPEND names ${named})
      endforeach()
    else()
      set(names ${item})
    endif()
    foreach(name IN LISTS names)
      if(NOT TARGET ${name})
        continue()
      endif()
      get_target_property(aliased ${name} ALIASED_TARGET)
      if(aliased)
        set(name ${aliased})
      endif()
      get_target_property(imported ${name} IMPORTED)
      if(NOT imported AND NOT name IN_LIST found)
        list(APPEND found ${name})
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
