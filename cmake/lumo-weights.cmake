# The generated source of the embedded network weights, for the engine library of each build:
# lumo_embedded_weights(OUT_VAR) sets OUT_VAR to the source to compile, regenerated whenever a
# weights file changes.
function(lumo_embedded_weights out_var)
  get_filename_component(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR} DIRECTORY)
  set(weights_dir ${root}/strong/weights)
  set(output ${CMAKE_BINARY_DIR}/generated/network_weights.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DWEIGHTS_DIR=${weights_dir} -DOUTPUT=${output}
      -P ${root}/cmake/embed-weights.cmake
    DEPENDS ${weights_dir}/freestyle.lnn ${weights_dir}/standard.lnn ${weights_dir}/renju.lnn
      ${root}/cmake/embed-weights.cmake
    COMMENT "Embedding the network weights" VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
