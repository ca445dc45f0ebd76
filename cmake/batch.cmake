# What the batch tools share (the walk over folders, the ordered parallel runner, the command
# line style, reading model files), and trelvik-info's records of a file, which the Python
# package returns too. Expects cmake/dependencies.cmake and cmake/core.cmake first.
add_library(trelvik_batch STATIC
  ${TRELVIK_ROOT}/tools/common/batch_walk.cpp
  ${TRELVIK_ROOT}/tools/common/batch_run.cpp
  ${TRELVIK_ROOT}/tools/common/cli.cpp
  ${TRELVIK_ROOT}/tools/common/model_files.cpp
  ${TRELVIK_ROOT}/tools/common/removal_on_signal.cpp
  ${TRELVIK_ROOT}/tools/common/output_files.cpp
  ${TRELVIK_ROOT}/tools/common/utf8.cpp)
target_include_directories(trelvik_batch PUBLIC ${TRELVIK_ROOT})
target_link_libraries(trelvik_batch PUBLIC Threads::Threads trelvik_core PRIVATE CLI11::CLI11)

add_library(trelvik_info_report STATIC
  ${TRELVIK_ROOT}/tools/info/info_report.cpp
  ${TRELVIK_ROOT}/tools/info/info_summary.cpp)
target_link_libraries(trelvik_info_report PUBLIC trelvik_batch trelvik_core nlohmann_json::nlohmann_json)
