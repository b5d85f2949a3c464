# Writes the resource script afresh and compares it with the committed one.
execute_process(COMMAND ${RCGEN} ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "rcgen failed (${status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${COMMITTED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "res/pelmora.rc differs from what the resource data gives; run the pelmora-rc target "
                      "(cmake --build <dir> --target pelmora-rc) and commit the result. Fresh copy: ${OUT}")
endif()
