# vt_add_module_tests(NAME LIB...): every tests/*.cpp of the calling folder
# becomes one GoogleTest program NAME_tests, run by CTest. The folder's
# tests/data and the shared corpus reach the tests as VT_TESTDATA and VT_CORPUS.
function(vt_add_module_tests name)
  if(VT_FUZZ)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  add_test(NAME ${name} COMMAND ${name}_tests)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "VT_TESTDATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data;VT_CORPUS=${VT_CORPUS_DIR};QT_QPA_PLATFORM=offscreen;VT_IMAGEIO=$<TARGET_FILE:imageio>"
    TIMEOUT 900)
endfunction()

# vt_add_qt_tests(NAME LIB...): every tests/*.cpp of the calling folder that
# is a QtTest (one QTEST_MAIN each) becomes its own program NAME_<file>.
function(vt_add_qt_tests name)
  if(NOT VT_QT)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/qttests/*.cpp")
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${name}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} Qt6::Test)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "VT_TESTDATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data;VT_CORPUS=${VT_CORPUS_DIR};QT_QPA_PLATFORM=offscreen"
      TIMEOUT 900)
  endforeach()
endfunction()
