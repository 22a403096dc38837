# Helpers shared by every target of the project.

# Warnings for our own code; -Werror only in the test build.
function(tramelo_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(TRAMELO_WERROR)
      # GCC's optimiser-driven flow warnings (maybe-uninitialized through
      # std::optional and the like) are false alarms at -O2; the debug builds
      # stay the gate that turns every warning into an error.
      target_compile_options(${target} PRIVATE
        $<IF:$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>,-Wno-error,-Werror>)
    endif()
  endif()
endfunction()

# Collects every library a target links, following our own targets' links.
function(_tramelo_collect_links target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      list(APPEND seen ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(a ${t} LINK_LIBRARIES)
    get_target_property(b ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS a b)
      if(l AND NOT l MATCHES "-NOTFOUND$")
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The layers below the interface must never pull in Qt: the automation stack is
# cross-built for Windows without it. Configuration fails when one does.
function(tramelo_check_no_qt)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      continue()
    endif()
    _tramelo_collect_links(${target} links)
    foreach(l IN LISTS links)
      if(l MATCHES "Qt[56]?::|Qt[56]|libQt")
        message(FATAL_ERROR "${target} must not depend on Qt, but links ${l}")
      endif()
    endforeach()
    get_target_property(incs ${target} INCLUDE_DIRECTORIES)
    foreach(i IN LISTS incs)
      if(i MATCHES "[Qq]t5|[Qq]t6")
        message(FATAL_ERROR "${target} must not include Qt headers (${i})")
      endif()
    endforeach()
  endforeach()
endfunction()

# tramelo_windows_resources(TARGET): the application manifest (and, with
# MinGW, the icon and the version resource) embedded in a Windows executable;
# nothing elsewhere.
function(tramelo_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  set(dir ${PROJECT_SOURCE_DIR}/resources/windows)
  if(MSVC)
    # The MSVC linker merges listed manifests into the one it writes itself.
    target_sources(${target} PRIVATE ${dir}/tramelo.manifest)
  else()
    # The version resource: numbers without leading zeros (rc reads "09" as
    # octal), the text as the program spells it.
    set(numbers "")
    foreach(part ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
            ${PROJECT_VERSION_TWEAK})
      math(EXPR part "${part}" OUTPUT_FORMAT DECIMAL)
      list(APPEND numbers ${part})
    endforeach()
    list(JOIN numbers "," TRAMELO_VERSION_NUMBERS)
    set(TRAMELO_VERSION_TEXT "${PROJECT_VERSION}")
    set(TRAMELO_VERSION_FLAGS 0)
    if(NOT TRAMELO_RELEASE)
      string(APPEND TRAMELO_VERSION_TEXT " dev")
      set(TRAMELO_VERSION_FLAGS VS_FF_PRERELEASE)
    endif()
    set(generated ${PROJECT_BINARY_DIR}/generated/windows)
    configure_file(${dir}/tramelo_version.h.in ${generated}/tramelo_version.h @ONLY)
    target_sources(${target} PRIVATE ${dir}/tramelo.rc)
    set_source_files_properties(${dir}/tramelo.rc PROPERTIES
      OBJECT_DEPENDS "${dir}/tramelo.manifest;${PROJECT_SOURCE_DIR}/resources/app/icon_final.ico;${generated}/tramelo_version.h")
    target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${generated}>)
  endif()
endfunction()

# tramelo_static_runtime(TARGET): links the MinGW C, C++ and thread runtimes
# into a program that runs from the build folder without the runtime DLLs
# beside it. Programs that load Qt must not use it (Qt's DLLs bring the
# shared runtime).
function(tramelo_static_runtime target)
  if(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()

# tramelo_include_root(TARGET DIR): TARGET exports only the headers of
# src/DIR, still included by their path under src ("core/compile/engine.h").
# Each header gets a forwarding header under the build folder's
# include/TARGET, so a library sees only the folders of what it links; a
# wrong include fails to compile. Forwarding headers rather than links: the
# MSVC build needs no privileges. They name their header by a relative path,
# so two clones of the project produce the same text (and share the compiler
# cache).
function(tramelo_include_root target dir)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_SOURCE_DIR}/src/${dir}/*.h)
  foreach(h IN LISTS headers)
    get_filename_component(forward_dir ${root}/${h} DIRECTORY)
    file(RELATIVE_PATH real ${forward_dir} ${PROJECT_SOURCE_DIR}/src/${h})
    # Written only when its text changes, so a configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${root}/${h}
      CONTENT "#pragma once\n#include \"${real}\"\n" @ONLY)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# The levels of src/README.md's table: `target` -> level, for every row whose
# level is a number ("–" rows are gatherings such as tramelo_core).
function(_tramelo_read_levels table out_targets)
  file(STRINGS ${table} rows ENCODING UTF-8 REGEX "^\\|")
  set(targets "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^\\| *([0-9]+|[^ |0-9]+) *\\| *[^|]*\\| *`([A-Za-z0-9_-]+)`")
      continue()
    endif()
    set(level ${CMAKE_MATCH_1})
    set(t ${CMAKE_MATCH_2})
    list(APPEND targets ${t})
    set(_tramelo_level_${t} ${level} PARENT_SCOPE)
  endforeach()
  set(${out_targets} ${targets} PARENT_SCOPE)
endfunction()

# The direct links of `target` among `known`, with gatherings (level "–")
# replaced by what they gather.
function(_tramelo_level_edges target known out)
  set(edges "")
  get_target_property(a ${target} LINK_LIBRARIES)
  get_target_property(b ${target} INTERFACE_LINK_LIBRARIES)
  foreach(l IN LISTS a b)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
    if(NOT l IN_LIST known OR NOT TARGET ${l} OR l IN_LIST _tramelo_level_visiting)
      continue()
    endif()
    if(_tramelo_level_${l} MATCHES "^[0-9]+$")
      list(APPEND edges ${l})
    else()
      list(APPEND _tramelo_level_visiting ${target})
      _tramelo_level_edges(${l} "${known}" sub)
      list(APPEND edges ${sub})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES edges)
  set(${out} ${edges} PARENT_SCOPE)
endfunction()

# tramelo_check_levels(TABLE): every link between the libraries that TABLE
# (src/README.md) lists goes strictly downward, to a lower level.
# Configuration fails on an edge to the same level (sideways) or a higher one
# (upward).
function(tramelo_check_levels table)
  _tramelo_read_levels(${table} known)
  foreach(t IN LISTS known)
    if(NOT TARGET ${t} OR NOT _tramelo_level_${t} MATCHES "^[0-9]+$")
      continue()
    endif()
    set(_tramelo_level_visiting ${t})
    _tramelo_level_edges(${t} "${known}" edges)
    foreach(d IN LISTS edges)
      if(_tramelo_level_${d} GREATER_EQUAL _tramelo_level_${t})
        if(_tramelo_level_${d} EQUAL _tramelo_level_${t})
          set(kind "sideways")
        else()
          set(kind "upward")
        endif()
        message(FATAL_ERROR "${t} (level ${_tramelo_level_${t}}) links ${d} "
          "(level ${_tramelo_level_${d}}): the edge goes ${kind}; see the levels in ${table}")
      endif()
    endforeach()
  endforeach()
endfunction()
