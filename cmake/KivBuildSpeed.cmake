# What keeps the build cheap, for every target of the tree without each
# module asking for it: the linker, and precompiled headers for the big
# headers most files parse (the standard library and GoogleTest).

# The linker. mold links the large sanitized test programs several times
# faster than the GNU linker; lld is the next best.
set(KIV_LINKER "auto" CACHE STRING "Linker for every target: auto (mold, then lld, then the compiler's own), mold, lld or default")
set_property(CACHE KIV_LINKER PROPERTY STRINGS auto mold lld default)
set(kiv_linker ${KIV_LINKER})
if(kiv_linker STREQUAL "auto")
  set(kiv_linker default)
  foreach(candidate mold lld)
    find_program(KIV_${candidate}_PROGRAM NAMES ${candidate} ld.${candidate})
    mark_as_advanced(KIV_${candidate}_PROGRAM)
    if(KIV_${candidate}_PROGRAM)
      set(kiv_linker ${candidate})
      break()
    endif()
  endforeach()
endif()
if(NOT kiv_linker STREQUAL "default")
  add_link_options(-fuse-ld=${kiv_linker})
endif()
message(STATUS "Linker: ${kiv_linker}")

# Precompiled headers. Each target that parses the same big headers reuses
# one precompiled copy made by a small host target of the same kind (the
# same target type, visibility and compile options, so GCC accepts it). GCC
# quietly parses the header itself where the copy does not fit, so a wrong
# guess costs time, never a different build. clang refuses a copy made with
# other options outright, hence GCC only. ccache, as set up by default, runs
# every compile that uses a precompiled header uncached, so with a compiler
# launcher set the cache does this work and the headers are parsed as usual.
set(kiv_pch_default OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(kiv_pch_default ON)
endif()
option(KIV_PCH "Precompile the standard library and GoogleTest headers (GCC, without ccache)" ${kiv_pch_default})

set(KIV_PCH_STD <string> <string_view> <vector> <map> <memory> <functional> <optional> <algorithm>
  <filesystem> <chrono> <cstdint> <cstdio> <cstdlib> <cstring>)
set(KIV_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
# Qt stays out: forced into every file of a Qt target, its keywords (slots,
# signals, emit) would break plain C++ that names a variable so, and only in
# the builds that precompile.

# _kiv_pch_targets(DIR OUT): every target defined in DIR and below.
function(_kiv_pch_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _kiv_pch_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# _kiv_pch_links(TARGET OUT): the libraries whose headers and compile flags
# reach TARGET's own compiles: what it links, and what those pass on to their
# users, by real (not alias) name. Libraries a static library links only for
# its own code ($<LINK_ONLY:...>) pass nothing on.
function(_kiv_pch_links target out)
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "\\$<")
      continue()
    endif()
    # Targets imported in a module's folder (Qt) are not seen from the top
    # folder: such a name counts though it cannot be followed.
    if(NOT TARGET ${item})
      list(APPEND seen ${item})
      continue()
    endif()
    get_target_property(real ${item} ALIASED_TARGET)
    if(real)
      set(item ${real})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND queue ${interface})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Called once the whole tree is read, so it reaches the targets every module
# adds, present and future.
function(kiv_apply_precompiled_headers)
  if(NOT KIV_PCH)
    return()
  endif()
  _kiv_pch_targets(${CMAKE_SOURCE_DIR} targets)

  # Sort the targets by kind: what they are, how they are compiled and which
  # of the big headers they can reach.
  set(keys "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(disabled OR own OR reused)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(cxx_sources ${sources})
    list(FILTER cxx_sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(FILTER sources INCLUDE REGEX "\\.c$")
    if(NOT cxx_sources OR sources)
      continue()
    endif()

    _kiv_pch_links(${target} links)
    set(gtest OFF)
    if("GTest::gtest" IN_LIST links OR "GTest::GTest" IN_LIST links)
      set(gtest ON)
    endif()
    # Qt adds -fPIC to whatever uses it, and GCC takes a precompiled header
    # only from a compile of the same position independence.
    set(pic OFF)
    if(links MATCHES "(^|;)Qt6?::")
      set(pic ON)
    endif()
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    get_target_property(inlines ${target} VISIBILITY_INLINES_HIDDEN)
    get_target_property(options ${target} COMPILE_OPTIONS)

    # Libraries of every type compile alike (-fPIC) but for the symbol a
    # shared one defines, which a static host leaves out.
    if(NOT type STREQUAL "EXECUTABLE")
      set(type STATIC_LIBRARY)
    endif()
    string(MD5 key "${type}|${visibility}|${inlines}|${gtest}|${pic}|${options}")
    string(SUBSTRING ${key} 0 8 key)
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
      set(kind_${key}_targets "")
      set(kind_${key}_files 0)
      set(kind_${key}_spec ${type} ${visibility} ${inlines} ${gtest} ${pic})
      set(kind_${key}_options "${options}")
    endif()
    list(APPEND kind_${key}_targets ${target})
    list(LENGTH cxx_sources count)
    math(EXPR kind_${key}_files "${kind_${key}_files} + ${count}")
  endforeach()

  # A host of its own per kind, where enough files share it to pay for
  # compiling the headers once more.
  foreach(key IN LISTS keys)
    if(kind_${key}_files LESS 6)
      continue()
    endif()
    list(GET kind_${key}_spec 0 type)
    list(GET kind_${key}_spec 1 visibility)
    list(GET kind_${key}_spec 2 inlines)
    list(GET kind_${key}_spec 3 gtest)
    list(GET kind_${key}_spec 4 pic)
    set(options "${kind_${key}_options}")
    set(host kiv_pch_${key})
    set(source ${CMAKE_BINARY_DIR}/kiv_pch/${host}.cpp)
    if(type STREQUAL "EXECUTABLE")
      file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
      add_executable(${host} EXCLUDE_FROM_ALL ${source})
    else()
      file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the shared precompiled headers.\n")
      add_library(${host} STATIC EXCLUDE_FROM_ALL ${source})
    endif()
    set_target_properties(${host} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/kiv_pch
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/kiv_pch
      ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/kiv_pch)
    if(visibility)
      set_target_properties(${host} PROPERTIES CXX_VISIBILITY_PRESET ${visibility})
    endif()
    if(inlines)
      set_target_properties(${host} PROPERTIES VISIBILITY_INLINES_HIDDEN ${inlines})
    endif()
    if(options)
      target_compile_options(${host} PRIVATE ${options})
    endif()
    set(headers ${KIV_PCH_STD})
    if(gtest)
      target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock)
      list(APPEND headers ${KIV_PCH_GTEST})
    endif()
    if(pic)
      target_compile_options(${host} PRIVATE -fPIC)
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
    foreach(target IN LISTS kind_${key}_targets)
      target_precompile_headers(${target} REUSE_FROM ${host})
    endforeach()
  endforeach()
endfunction()
