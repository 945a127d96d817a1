# quillmore_embed(<target> <symbol> <raw|brotli> <file>): compiles <file> into <target> as the
# byte array returned by `const quillmore::base::Blob& <symbol>()` (declared by the owning module).
# Targets may embed different files under one symbol (the settings of each program).
function(quillmore_embed target symbol mode input)
  set(out ${CMAKE_BINARY_DIR}/generated/embedded/${target}/${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND quillmore-embed ${mode} ${symbol} ${input} ${out}
    DEPENDS quillmore-embed ${input}
    COMMENT "Embedding ${input} (${mode})"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
