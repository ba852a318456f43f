# vq_module(NAME DIR DEPS...): every .cpp of DIR becomes one static library NAME.
# A directory without sources yet gives an interface library, so later layers can link it.
function(vq_module name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  # Headers are listed too, so automoc sees a new Q_OBJECT header in an existing build.
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# vq_test_dir(LABEL DIR DEPS...): every .cpp of DIR goes into one GoogleTest program, labelled LABEL.
function(vq_test_dir label dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target vq_tests_${label})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE vq_test_support ${ARGN})
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${label} TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
