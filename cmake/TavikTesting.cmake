# Test registration shared by every area.
#
#   tavik_add_gtest(NAME <name> SOURCES <files...> LIBS <targets...>
#                   [LABELS <labels...>] [TIMEOUT <seconds>])
#
# One test binary is one ctest test: a binary that needs Vulkan creates one
# device for all its cases, which keeps the suite fast on two cores. Its main
# (testmain/TestMain.cpp) runs the cases in a child process and, when one
# crashes it, names that case and runs the rest in a new one. Labels:
# "vulkan" (needs the software Vulkan device), "display" (needs an X server;
# the test command runs one under Xvfb). TIMEOUT (default 60 s) ends a hung
# binary long before ctest's own default would. Binaries labelled "display"
# never run at the same time: their windows share one X server without a
# window manager, so one window could cover another whose pixels a test reads
# back from the server.
#
# Every "vulkan" binary is registered a second time as <name>_validation
# (label "validation", not "vulkan"): the same binary under the Khronos
# validation layer, failing on any error the layer reports. The test command
# runs the suite first, then that pass.
enable_testing()
include(GoogleTest)

# Vulkan tests run on Mesa's software rasteriser, chosen explicitly so that a
# machine with a real GPU gives the same results.
find_file(TAVIK_TEST_ICD NAMES lvp_icd.x86_64.json lvp_icd.json PATHS /usr/share/vulkan/icd.d NO_DEFAULT_PATH
  DOC "Vulkan driver manifest used by tests (Mesa's lavapipe)")
if(NOT TAVIK_TEST_ICD)
  message(FATAL_ERROR "Testing: Mesa's lavapipe manifest is missing from /usr/share/vulkan/icd.d (mesa-vulkan-drivers)")
endif()
find_file(TAVIK_TEST_VALIDATION_LAYER NAMES VkLayer_khronos_validation.json PATHS /usr/share/vulkan/explicit_layer.d
  NO_DEFAULT_PATH DOC "Khronos validation layer manifest used by the validation pass")
if(NOT TAVIK_TEST_VALIDATION_LAYER)
  message(FATAL_ERROR "Testing: the Khronos validation layer is missing from /usr/share/vulkan/explicit_layer.d (vulkan-validationlayers)")
endif()
# Every test takes seconds here; the limit only ends a hang in reasonable
# time while leaving room for a loaded two-core machine. Tests that compile
# real Slang set their own.
set(TAVIK_TEST_DEFAULT_TIMEOUT 120)
set(TAVIK_RUN_VALIDATED "${PROJECT_SOURCE_DIR}/scripts/run-validated.py")

add_library(tavik_test_main STATIC "${CMAKE_CURRENT_LIST_DIR}/testmain/TestMain.cpp")
target_link_libraries(tavik_test_main PUBLIC GTest::gtest)

function(tavik_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${TAVIK_TEST_DEFAULT_TIMEOUT})
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # Batched with the large libraries (tavik_unity_build, CMakeLists.txt).
  set_property(GLOBAL APPEND PROPERTY TAVIK_GTEST_TARGETS ${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock tavik_test_main)
  set(_env "VK_DRIVER_FILES=${TAVIK_TEST_ICD}" "VK_ICD_FILENAMES=${TAVIK_TEST_ICD}"
           "TAVIK_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}")

  set(_lock "")
  if("display" IN_LIST T_LABELS)
    set(_lock RESOURCE_LOCK tavik_x_display)
  endif()

  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT ${T_TIMEOUT} ${_lock})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()

  if("vulkan" IN_LIST T_LABELS)
    set(_labels ${T_LABELS})
    list(REMOVE_ITEM _labels vulkan)
    list(APPEND _labels validation)
    add_test(NAME ${T_NAME}_validation
      COMMAND "${TAVIK_VENV}/bin/python" "${TAVIK_RUN_VALIDATED}" $<TARGET_FILE:${T_NAME}> --gtest_brief=1)
    # The layer slows every call down; the cases stay the same.
    math(EXPR _timeout "${T_TIMEOUT} * 3")
    set_tests_properties(${T_NAME}_validation PROPERTIES ENVIRONMENT "${_env}" TIMEOUT ${_timeout} LABELS "${_labels}"
      ${_lock})
  endif()
endfunction()
