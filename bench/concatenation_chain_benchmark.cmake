# "&" chains against "concatenation of" in `vantel -qc`: peak resident memory and time.
orv_add_benchmark(concatenation_chain_benchmark concatenation_chain_benchmark.cpp)
target_link_libraries(concatenation_chain_benchmark PRIVATE orv_relevance_engine)
target_compile_definitions(concatenation_chain_benchmark PRIVATE VANTEL_PATH="$<TARGET_FILE:vantel>")
add_dependencies(concatenation_chain_benchmark vantel)
