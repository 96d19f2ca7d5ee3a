# `number` of the Windows program, run under the cross build's emulator, on a
# copy of the example script folder whose name is Japanese with a space: the
# console's text and the files it writes are those of the Linux program
# (tests/fixtures/number_demo), byte for byte.
# -DEMULATOR= -DEXE= -DSOURCE_DIR= -DWORK_DIR=
set(folder "${WORK_DIR}/デモ 台本")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${folder}")
file(COPY "${SOURCE_DIR}/examples/demo/" DESTINATION "${folder}")

execute_process(COMMAND ${EMULATOR} ${EXE} number "デモ 台本/台本.txt" WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)

function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}: got\n${actual}\nexpected\n${expected}")
  endif()
endfunction()
# The example's sound files are not there, so every one of them warns.
expect("exit code" "${code}" "1")
expect("standard output" "${out}" "台詞 16 行、シーン 3 個、カット 3 個、ト書き 3 個に番号を付けました\n")
string(REGEX MATCHALL "\\[WARN\\] [^\n]*\n" warnings "${err}")
list(LENGTH warnings count)
expect("warnings" "${count}" "5")

function(expect_same_file actual expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${actual}" "${expected}" RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${actual} differs from ${expected}")
  endif()
endfunction()
expect_same_file("${folder}/台本.bak" "${SOURCE_DIR}/examples/demo/台本.txt")
foreach(name 台本.txt 台本.ids 台本.html)
  expect_same_file("${folder}/${name}" "${SOURCE_DIR}/tests/fixtures/number_demo/${name}")
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
