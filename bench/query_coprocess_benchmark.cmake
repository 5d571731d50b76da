# A question to `vantel -qc` from the agent's side of the co-process channel.
orv_add_benchmark(query_coprocess_benchmark query_coprocess_benchmark.cpp)
target_link_libraries(query_coprocess_benchmark PRIVATE orv_relevance_engine)
target_compile_definitions(query_coprocess_benchmark PRIVATE VANTEL_PATH="$<TARGET_FILE:vantel>")
add_dependencies(query_coprocess_benchmark vantel)
