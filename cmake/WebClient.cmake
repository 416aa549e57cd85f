# The browser client page, joined at build time from assets/web/client; sets `out` to its path.
function(tarvo_web_client out)
  set(dir ${CMAKE_SOURCE_DIR}/assets/web/client)
  # Script order matters: each file uses only what the files before it define.
  set(scripts helpers.js clean.js rights.js apply.js dash.js history.js edits.js core.js tabs.js home.js account.js editor.js
    stage.js panels.js main.js)
  list(TRANSFORM scripts PREPEND ${dir}/)
  set(page ${CMAKE_BINARY_DIR}/generated/web-client.html)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DSHELL=${dir}/client.html -DCSS=${dir}/client.css "-DSCRIPTS=${scripts}" -DOUT=${page}
      -P ${CMAKE_SOURCE_DIR}/cmake/JoinWebClient.cmake
    DEPENDS ${dir}/client.html ${dir}/client.css ${scripts} ${CMAKE_SOURCE_DIR}/cmake/JoinWebClient.cmake
    COMMENT "Joining the browser client page" VERBATIM)
  set(${out} ${page} PARENT_SCOPE)
endfunction()
