# Runs the design-table generator (a module run by node) and writes its table as the module's
# Module["designTable"], which api.js turns into vexa.designs().
execute_process(COMMAND ${NODE} ${GENERATOR} --json OUTPUT_VARIABLE table ERROR_VARIABLE errors
                RESULT_VARIABLE failed)
if(failed)
    string(SUBSTRING "${errors}" 0 2000 errors)
    message(FATAL_ERROR "the design-table generator failed (${failed}): ${errors}")
endif()
file(WRITE ${OUTPUT} "// Generated from the library's design table; do not edit.\nModule[\"designTable\"] = ${table};\n")
