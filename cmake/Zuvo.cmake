# zuvo_camada(NOME PASTA [DEPENDE libs...])
# One static library per layer, made of every .cpp/.h/.ui of its folder (not sub-folders).
function(zuvo_camada nome pasta)
  cmake_parse_arguments(ARG "" "" "DEPENDE" ${ARGN})
  file(GLOB fontes CONFIGURE_DEPENDS ${pasta}/*.cpp ${pasta}/*.h ${pasta}/*.ui ${pasta}/*.qrc)
  add_library(${nome} STATIC ${fontes})
  target_include_directories(${nome} PUBLIC ${pasta} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${nome} PUBLIC zuvo_opcoes ${ARG_DEPENDE})
  set_target_properties(${nome} PROPERTIES AUTOUIC_SEARCH_PATHS ${pasta})
endfunction()

# zuvo_teste(NOME PASTA [DEPENDE libs...] [PG])
# One GoogleTest program per test folder; PG marks suites that need the test server.
function(zuvo_teste nome pasta)
  cmake_parse_arguments(ARG "PG" "" "DEPENDE" ${ARGN})
  file(GLOB fontes CONFIGURE_DEPENDS ${pasta}/*.cpp ${pasta}/*.h)
  add_executable(${nome} ${fontes})
  target_link_libraries(${nome} PRIVATE zuvo_teste_suporte ${ARG_DEPENDE} GTest::gtest Qt6::Test)
  add_test(NAME ${nome} COMMAND ${nome})
  set_tests_properties(${nome} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZUVO_FONTE=${CMAKE_SOURCE_DIR};ZUVO_BUILD=${CMAKE_BINARY_DIR}"
    TIMEOUT 1200)
  if(ARG_PG)
    set_tests_properties(${nome} PROPERTIES FIXTURES_REQUIRED servidor_pg)
  endif()
endfunction()

# zuvo_fuzz(NOME FONTE LIBS...)
# A libFuzzer target, built only with -DZUVO_FUZZ=ON (clang: the whole tree is then compiled with
# -fsanitize=fuzzer-no-link,address,undefined so the libraries are instrumented too). scripts/fuzz
# runs each over its seeds in tests/fuzz/NOME.
function(zuvo_fuzz nome fonte)
  if(NOT ZUVO_FUZZ)
    return()
  endif()
  add_executable(${nome} ${fonte})
  target_link_libraries(${nome} PRIVATE ${ARGN})
  target_link_options(${nome} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${nome} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
