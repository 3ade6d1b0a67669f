# Run with cmake -P: writes every file under SKILLS_DIR into OUTPUT as a C++ table, so that the
# program carries its built-in skill packs. Plain CMake, so the native and the cross build share it.
if(NOT SKILLS_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DSKILLS_DIR=... -DOUTPUT=... -P embed_skills.cmake")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SKILLS_DIR}" "${SKILLS_DIR}/*")
list(SORT files)

set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  file(READ "${SKILLS_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "const char file${index}[] = {${bytes}'\\0'};\n")
  string(REPLACE "\\" "\\\\" key "${file}")
  string(REPLACE "\"" "\\\"" key "${key}")
  string(APPEND entries "    {\"${key}\", {file${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  set(entries "    {{}, {}},\n")
endif()

file(WRITE "${OUTPUT}.tmp"
  "// Generated from the skills folder by cmake/embed_skills.cmake. Do not edit.\n"
  "#include \"agents/skill_packs.hpp\"\n\n"
  "namespace vexlor {\nnamespace {\n${arrays}"
  "const BuiltinSkillFile files[] = {\n${entries}};\n}  // namespace\n\n"
  "std::span<const BuiltinSkillFile> builtin_skill_files() { return {files, ${index}}; }\n\n"
  "}  // namespace vexlor\n")
# Only a changed table makes the build recompile it.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
