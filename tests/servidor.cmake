# The PostgreSQL cluster shared by every test program of a CTest run: the fixture tests start it
# before the first test that needs it (FIXTURES_REQUIRED servidor_pg) and stop it after the last.
# The connection data is left in tests/servidor_pg/conexao.ini of the build folder, where the
# harness (tests/support/uServidorPgTeste) finds it through ZUVO_BUILD.
add_executable(servidor_pg_teste ${CMAKE_CURRENT_SOURCE_DIR}/servidor/servidor_pg_teste.cpp)
target_link_libraries(servidor_pg_teste PRIVATE zuvo_teste_suporte)

set(ZUVO_PG_ARQUIVO ${CMAKE_BINARY_DIR}/tests/servidor_pg/conexao.ini)
add_test(NAME servidor_pg_iniciar COMMAND servidor_pg_teste iniciar ${ZUVO_PG_ARQUIVO})
set_tests_properties(servidor_pg_iniciar PROPERTIES FIXTURES_SETUP servidor_pg TIMEOUT 300
  ENVIRONMENT "ZUVO_FONTE=${CMAKE_SOURCE_DIR}")
add_test(NAME servidor_pg_parar COMMAND servidor_pg_teste parar ${ZUVO_PG_ARQUIVO})
set_tests_properties(servidor_pg_parar PROPERTIES FIXTURES_CLEANUP servidor_pg TIMEOUT 120)

# Stand-in for the tunnel program, used by the connection tests.
find_package(Threads REQUIRED)
add_executable(zebedee_teste ${CMAKE_CURRENT_SOURCE_DIR}/servidor/zebedee_teste.cpp)
target_link_libraries(zebedee_teste PRIVATE Threads::Threads)

function(_zuvo_ligar_tunel_teste)
  add_dependencies(testes_db zebedee_teste)
  target_compile_definitions(testes_db PRIVATE ZUVO_ZEBEDEE_TESTE="$<TARGET_FILE:zebedee_teste>")
endfunction()
cmake_language(DEFER CALL _zuvo_ligar_tunel_teste)
