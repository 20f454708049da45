# Who may include whom. Checked when the build is configured, so that a layer
# reaching up fails at once with the file and the line:
#   store/  the data: Qt Core, its own headers; no widget, no control, no window
#   ui/     the controls: the data and its own headers; no window
#   ctl/    the command-line tool: the data and its own headers; no window
#   the windows (app/, rotation/, editing/, prefs/) may use everything below
#   them and reach each other, as the windows always have.
function(zentrova_check_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ALLOW;FORBID_SYSTEM")
  file(GLOB sources ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  foreach(src IN LISTS sources)
    file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"([^/\"]+)/[^\"]+\"")
        if(NOT CMAKE_MATCH_1 IN_LIST arg_ALLOW)
          message(FATAL_ERROR "${src}: ${folder}/ may not include ${CMAKE_MATCH_1}/ (${line})")
        endif()
      elseif(line MATCHES "\"[^\"]+\"")
        message(FATAL_ERROR "${src}: name the folder in the include (${line})")
      endif()
      foreach(system IN LISTS arg_FORBID_SYSTEM)
        if(line MATCHES "<${system}")
          message(FATAL_ERROR "${src}: ${folder}/ may not include ${system} (${line})")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

zentrova_check_layer(store ALLOW store
  FORBID_SYSTEM QtWidgets QtGui QtWebEngine QWidget QApplication QGuiApplication QMessageBox)
zentrova_check_layer(ui ALLOW store ui)
# The command-line tool: the data only, never a window or a control.
zentrova_check_layer(ctl ALLOW store ctl
  FORBID_SYSTEM QtWidgets QtGui QtWebEngine QWidget QApplication QGuiApplication)
set(zentrova_windows app rotation editing prefs store ui)
foreach(folder app rotation editing prefs)
  zentrova_check_layer(${folder} ALLOW ${zentrova_windows})
endforeach()
