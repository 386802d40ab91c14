# Manual pages are installed compressed (gzip -9n: no name or time in the
# header, so that the package is reproducible), where man looks for them.
include(GNUInstallDirs)
find_program(GZIP_PROGRAM gzip REQUIRED)

# zarnel_install_manpage(PAGE SECTION): PAGE (a file beside the calling
# CMakeLists.txt) is compressed into the build folder and installed in manSECTION.
function(zarnel_install_manpage Page Section)
  set(_source ${CMAKE_CURRENT_SOURCE_DIR}/${Page})
  get_filename_component(_name ${Page} NAME)
  set(_packed ${CMAKE_CURRENT_BINARY_DIR}/${_name}.gz)
  add_custom_command(OUTPUT ${_packed}
    COMMAND ${GZIP_PROGRAM} -9n -c ${_source} > ${_packed}
    DEPENDS ${_source} VERBATIM)
  string(MAKE_C_IDENTIFIER "manpage_${_name}" _target)
  add_custom_target(${_target} ALL DEPENDS ${_packed})
  install(FILES ${_packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${Section})
endfunction()
