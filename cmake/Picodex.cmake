# Shared helpers for every subsystem's CMakeLists.

# picodex_platform_sources(OUT_VAR SOURCES... [POSIX_ONLY files...]) : the sources
# of this platform. On Windows a file DIR/windows/X.cpp takes the place of DIR/X.cpp,
# every other DIR/windows/*.cpp (Windows-only services) is added, and the POSIX_ONLY
# files (services with no Windows counterpart) are left out. Elsewhere the list stays
# as given, less anything under a windows/ folder.
function(picodex_platform_sources out)
  cmake_parse_arguments(ARG "" "" "POSIX_ONLY" ${ARGN})
  set(posix_only)
  foreach(src ${ARG_POSIX_ONLY})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND posix_only ${abs})
  endforeach()
  set(result)
  set(dirs)
  foreach(src ${ARG_UNPARSED_ARGUMENTS})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(dir ${abs} DIRECTORY)
    get_filename_component(name ${abs} NAME)
    get_filename_component(dir_name ${dir} NAME)
    if(dir_name STREQUAL "windows")
      # A Windows form picked up by a folder's glob: its own folder adds it below.
      continue()
    endif()
    if(NOT WIN32)
      list(APPEND result ${abs})
      continue()
    endif()
    list(APPEND dirs ${dir})
    if(EXISTS ${dir}/windows/${name})
      list(APPEND result ${dir}/windows/${name})
    elseif(NOT abs IN_LIST posix_only)
      list(APPEND result ${abs})
    endif()
  endforeach()
  if(WIN32)
    list(REMOVE_DUPLICATES dirs)
    foreach(dir ${dirs})
      file(GLOB windows_only CONFIGURE_DEPENDS ${dir}/windows/*.cpp)
      list(APPEND result ${windows_only})
    endforeach()
    list(REMOVE_DUPLICATES result)
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# picodex_library(NAME SOURCES... [POSIX_ONLY ...] [DEPS ...]) : a static,
# position-independent subsystem library with our warning set, its sources chosen
# for the platform by picodex_platform_sources.
function(picodex_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;POSIX_ONLY;DEPS;PUBLIC_DEPS" ${ARGN})
  picodex_platform_sources(sources ${ARG_SOURCES} POSIX_ONLY ${ARG_POSIX_ONLY})
  add_library(${name} STATIC ${sources})
  target_compile_options(${name} PRIVATE ${PICODEX_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  if(ARG_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  endif()
  if(ARG_PUBLIC_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS})
  endif()
endfunction()

# picodex_test(NAME SOURCES... [DEPS ...]) : one GoogleTest executable per subsystem.
function(picodex_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${PICODEX_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    PICODEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PICODEX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PICODEX_PLUGIN=$<TARGET_FILE:picodex_plugin>;PICODEX_CLI=${PROJECT_BINARY_DIR}/picodex")
endfunction()

# picodex_embed(TARGET FILE SYMBOL) : compiles FILE's bytes into TARGET as
# `extern const unsigned char SYMBOL[]; extern const unsigned SYMBOL_size;`.
function(picodex_embed target file symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()
