# Test registration shared by every area.
#
#   tavik_add_gtest(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
#
# One test binary is one ctest test: a binary that needs Vulkan creates one
# device for all its cases, which keeps the suite fast on two cores. Labels:
# "vulkan" (needs the software Vulkan device), "display" (needs an X server;
# the test command runs one under Xvfb).
enable_testing()
include(GoogleTest)

# Vulkan tests run on Mesa's software rasteriser, chosen explicitly so that a
# machine with a real GPU gives the same results.
find_file(TAVIK_TEST_ICD NAMES lvp_icd.x86_64.json lvp_icd.json PATHS /usr/share/vulkan/icd.d NO_DEFAULT_PATH
  DOC "Vulkan driver manifest used by tests (Mesa's lavapipe)")
if(NOT TAVIK_TEST_ICD)
  message(FATAL_ERROR "Testing: Mesa's lavapipe manifest is missing from /usr/share/vulkan/icd.d (mesa-vulkan-drivers)")
endif()

function(tavik_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set(_env "VK_DRIVER_FILES=${TAVIK_TEST_ICD}" "VK_ICD_FILENAMES=${TAVIK_TEST_ICD}"
           "TAVIK_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}")
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${_env}" TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
