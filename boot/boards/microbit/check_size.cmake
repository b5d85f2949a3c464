# Prints arm-none-eabi-size for ELF and fails when its flash (text + data) or
# its static RAM (data + bss) is over FLASH_LIMIT or RAM_LIMIT bytes.
execute_process(COMMAND ${SIZE} ${ELF} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SIZE} ${ELF} failed")
endif()
message("${table}")
string(REGEX MATCH "\n *([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)" row "${table}")
math(EXPR flash "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
math(EXPR ram "${CMAKE_MATCH_2} + ${CMAKE_MATCH_3}")
message("loader: flash ${flash} of ${FLASH_LIMIT} bytes, static RAM ${ram} of ${RAM_LIMIT} bytes")
if(flash GREATER FLASH_LIMIT OR ram GREATER RAM_LIMIT)
  message(FATAL_ERROR "the loader is over its budget")
endif()
