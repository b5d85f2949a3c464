# Test programs are most of what CI compiles. They are built without
# optimisation (the code under test keeps its build type's flags: it comes
# from the libraries the tests link) and read GoogleTest's header, and on Linux
# the JSON library's, from one precompiled header shared by the test targets.
# Optimising the test bodies took about half of a test file's compile time,
# and those headers most of the rest.

# Every build-system target defined in `dir` and the directories below it.
function(pelmora_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    pelmora_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Whether `target` links a library whose name matches `pattern`, itself or
# through the libraries it links.
function(pelmora_links target pattern out)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(library IN LISTS libraries interface)
    if(library MATCHES "${pattern}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${library} AND NOT library MATCHES "^pelmora_(engine|cli_core|warnings|version)$")
      pelmora_links(${library} "${pattern}" found)
      if(found)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Applies the above to the targets of DIR that link GoogleTest. GTEST: the
# library's target (GTest::gtest from Debian's package, gtest when built from
# its sources); HEADERS join GoogleTest's in the precompiled header;
# DEFINITIONS: the macros every test target of DIR defines, which the header
# must be precompiled with (windows.h reads some of them).
function(pelmora_speed_up_test_builds)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "DIR;GTEST" "HEADERS;DEFINITIONS")
  set(pch_source ${CMAKE_CURRENT_BINARY_DIR}/pelmora_gtest_pch.cpp)
  file(WRITE ${pch_source} "")
  add_library(pelmora_gtest_pch STATIC ${pch_source})
  # The same warnings as the tests: -Wpedantic changes what the header defines.
  target_link_libraries(pelmora_gtest_pch PRIVATE ${arg_GTEST} pelmora_warnings)
  target_compile_definitions(pelmora_gtest_pch PRIVATE ${arg_DEFINITIONS})
  target_compile_options(pelmora_gtest_pch PRIVATE -O0)
  target_precompile_headers(pelmora_gtest_pch PRIVATE <gtest/gtest.h> ${arg_HEADERS})

  pelmora_targets_below(${arg_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target STREQUAL pelmora_gtest_pch OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
      continue()
    endif()
    pelmora_links(${target} "^(GTest::)?gtest(_main)?$" links)
    if(NOT links)
      continue()
    endif()
    target_compile_options(${target} PRIVATE -O0)
    # Qt compiles position-independent code, which a header precompiled
    # without it cannot serve.
    pelmora_links(${target} "^Qt6::" qt)
    if(NOT qt)
      target_precompile_headers(${target} REUSE_FROM pelmora_gtest_pch)
    endif()
  endforeach()
endfunction()
