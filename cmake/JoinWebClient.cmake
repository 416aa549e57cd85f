# Joins the browser client's sources into the one page the server sends:
#   cmake -DSHELL=client.html -DCSS=client.css -DSCRIPTS="a.js;b.js" -DOUT=page.html -P JoinWebClient.cmake
# The style sheet replaces the "<!-- @style -->" line and the scripts, in the order given, the
# "<!-- @script -->" line, as one script.
file(READ ${SHELL} html)
file(READ ${CSS} css)
set(js "'use strict';\n")
foreach(src IN LISTS SCRIPTS)
  file(READ ${src} part)
  get_filename_component(name ${src} NAME)
  string(APPEND js "\n// ---- ${name} ----\n${part}")
endforeach()
string(TOLOWER "${js}" lower)
string(FIND "${lower}" "</script" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "a script of the browser client holds </script, which would end the page's script early")
endif()
string(REPLACE "<!-- @style -->" "<style>\n${css}</style>" html "${html}")
string(REPLACE "<!-- @script -->" "<script>\n${js}</script>" html "${html}")
file(WRITE ${OUT}.tmp "${html}")
file(RENAME ${OUT}.tmp ${OUT})
