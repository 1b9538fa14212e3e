# The messaging protocol's schema: six proto2 files compiled by protoc at build time.
# Generated code lands in the build tree only, under <binary dir>/generated/quorlin/jov/pb/,
# so that users include it as "quorlin/jov/pb/im.message.pb.h".

set(QUORLIN_PB_SCHEMA_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QUORLIN_PB_SCHEMA_NAMES
  im.basedefine
  im.buddy
  im.group
  im.login
  im.message
  im.other)

# quorlin_protocol_schema(<target>): generates the lite classes and adds them to <target>,
# which then exports them (QUORLIN_PB_EXPORT) to whoever links it. The descriptor set of
# the six files is written beside them for tests that check the schema as protoc reads it;
# its path is the target property QUORLIN_PB_DESCRIPTOR_SET.
function(quorlin_protocol_schema target)
  set(generated_root ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(out_dir ${generated_root}/quorlin/jov/pb)
  set(descriptor_set ${CMAKE_CURRENT_BINARY_DIR}/quorlin_protocol.desc)

  set(schemas)
  set(sources)
  set(headers)
  foreach(name ${QUORLIN_PB_SCHEMA_NAMES})
    list(APPEND schemas ${QUORLIN_PB_SCHEMA_DIR}/${name}.proto)
    list(APPEND sources ${out_dir}/${name}.pb.cc)
    list(APPEND headers ${out_dir}/${name}.pb.h)
  endforeach()

  add_custom_command(
    OUTPUT ${sources} ${headers} ${descriptor_set}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND protobuf::protoc
      --proto_path=${QUORLIN_PB_SCHEMA_DIR}
      --cpp_out=dllexport_decl=QUORLIN_PB_EXPORT:${out_dir}
      --descriptor_set_out=${descriptor_set}
      --include_imports
      ${schemas}
    DEPENDS ${schemas} protobuf::protoc
    COMMENT "Compiling the messaging protocol schema"
    VERBATIM)

  target_sources(${target} PRIVATE ${sources} ${headers})
  # Generated code is not ours to keep warning-free; its users see it as a system header.
  set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS "-w")
  set_target_properties(${target} PROPERTIES
    QUORLIN_PB_GENERATED_ROOT ${generated_root}
    QUORLIN_PB_DESCRIPTOR_SET ${descriptor_set})
  quorlin_protocol_interface(${target} ${target})
endfunction()

# quorlin_protocol_interface(<target> <schema target>): what users of <target> need of the
# classes that quorlin_protocol_schema(<schema target>) generated, and the descriptor set.
function(quorlin_protocol_interface target schema_target)
  get_target_property(generated_root ${schema_target} QUORLIN_PB_GENERATED_ROOT)
  get_target_property(descriptor_set ${schema_target} QUORLIN_PB_DESCRIPTOR_SET)
  target_include_directories(${target} SYSTEM PUBLIC ${generated_root})
  target_compile_definitions(${target} PUBLIC
    "QUORLIN_PB_EXPORT=__attribute__((visibility(\"default\")))")
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf-lite)
  set_target_properties(${target} PROPERTIES QUORLIN_PB_DESCRIPTOR_SET ${descriptor_set})
endfunction()
