# The build-time tools of a cross build: the tree's tools/ folder built with the
# build machine's compiler in a nested build (the root CMakeLists with
# PICODEX_NATIVE_TOOLS_ONLY), each tool imported under its usual target name so the
# custom commands that run them read the same as in a native build.
include(ExternalProject)
file(STRINGS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt tool_lines REGEX "^add_executable\\(")
set(PICODEX_NATIVE_TOOLS)
foreach(line ${tool_lines})
  string(REGEX REPLACE "^add_executable\\(([A-Za-z0-9_]+).*" "\\1" tool "${line}")
  list(APPEND PICODEX_NATIVE_TOOLS ${tool})
endforeach()
set(native_dir ${PROJECT_BINARY_DIR}/native-tools)
set(native_paths)
foreach(tool ${PICODEX_NATIVE_TOOLS})
  list(APPEND native_paths ${native_dir}/tools/${tool})
endforeach()
set(native_args -DPICODEX_NATIVE_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release)
if(CMAKE_CXX_COMPILER_LAUNCHER)
  list(APPEND native_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                          -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER})
endif()
ExternalProject_Add(picodex_native_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${native_dir}
  CMAKE_ARGS ${native_args}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${native_paths})
foreach(tool ${PICODEX_NATIVE_TOOLS})
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${native_dir}/tools/${tool})
endforeach()
