# Refuses an include that points up the layers or past the installed API:
# platform/ may include only platform/, codec/ also platform/, archive/ also
# codec/; an installed header includes only installed headers; the programs
# (cli/, demo/) include their own folder and the installed headers only, as a
# program built against the installed package would. Run by the build (target
# zarnel_layers) with -DSOURCE_DIR=<the project's source folder> and
# -DPUBLIC_HEADERS=<the installed headers, separated by ':'>.
cmake_minimum_required(VERSION 3.25)
string(REPLACE ":" ";" _public "${PUBLIC_HEADERS}")
# Until confirmation is an event of TZarnel, the programs still install their
# question through the platform layer's message box.
set(_programs_also platform/MessageBox.h)
set(_allowed_platform platform)
set(_allowed_codec platform codec)
set(_allowed_archive platform codec archive)
set(_include_regex "^[ \t]*#[ \t]*include[ \t]+\"([A-Za-z_]+)/([^\"]*)\".*")
set(_failures "")
foreach(_layer platform codec archive cli demo)
  file(GLOB_RECURSE _files ${SOURCE_DIR}/${_layer}/*.h ${SOURCE_DIR}/${_layer}/*.cpp)
  foreach(_file ${_files})
    file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_file})
    file(STRINGS ${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[A-Za-z_]+/")
    # A way out of the folder past the folders the build offers.
    file(STRINGS ${_file} _upward REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]*\\.\\./")
    foreach(_line ${_upward})
      string(APPEND _failures "  ${_rel}: ${_line}\n")
    endforeach()
    foreach(_line ${_includes})
      string(REGEX REPLACE "${_include_regex}" "\\1" _folder "${_line}")
      string(REGEX REPLACE "${_include_regex}" "\\1/\\2" _header "${_line}")
      set(_ok FALSE)
      if(_layer STREQUAL "cli" OR _layer STREQUAL "demo")
        if(_folder STREQUAL _layer OR _header IN_LIST _public OR _header IN_LIST _programs_also)
          set(_ok TRUE)
        endif()
      elseif(_folder IN_LIST _allowed_${_layer} AND (_header IN_LIST _public OR NOT _rel IN_LIST _public))
        set(_ok TRUE)
      endif()
      if(NOT _ok)
        string(APPEND _failures "  ${_rel}: ${_line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_failures)
  message(FATAL_ERROR "Includes that point up the layers (platform <- codec <- archive), or from an "
                      "installed header or a program (cli/, demo/) to a header that is not installed:\n"
                      "${_failures}")
endif()
