# Checks shader texts with glslangValidator as GLSL 1.10: no version line (the texts
# compile as 1.10 by having none), and the validator's desktop default (-d) for the
# missing version. The stage follows the extension (.vert / .frag).
# Arguments: VALIDATOR, FILES (separated by |).
string(REPLACE "|" ";" file_list "${FILES}")
set(failed "")
foreach(file IN LISTS file_list)
  file(STRINGS "${file}" version_lines REGEX "^[ \t]*#[ \t]*version")
  if(version_lines)
    message("${file}: has a version line: ${version_lines}")
    list(APPEND failed "${file}")
    continue()
  endif()
  execute_process(COMMAND "${VALIDATOR}" -d "${file}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message("${file}: rejected:\n${output}")
    list(APPEND failed "${file}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "invalid shader texts: ${failed}")
endif()
