# Runs the page's Vite build into OUT_DIR (called from the build with -DUI_DIR -DOUT_DIR -DNPM).
if(NOT EXISTS ${UI_DIR}/node_modules/.package-lock.json)
  message(STATUS "Installing the page's npm packages (npm ci)")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE result)
  if(result)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()
# The About dialog shows the project's version (read by vite.config.ts).
if(VERSION)
  set(ENV{ORVANE_VERSION} "${VERSION}")
endif()
execute_process(COMMAND ${NPM} run --silent build -- --outDir ${OUT_DIR} --emptyOutDir --logLevel warn
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "the page build (vite build) failed")
endif()
file(TOUCH ${OUT_DIR}/.built)
