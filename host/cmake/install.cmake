# Install rules and the Debian package that scripts/package.sh makes from them: the program, its
# desktop entry, icons, AppStream metadata, manual page, bash completion and Debian's doc files.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
set(VEXLOR_APP_ID com.vexlor.studio)
set(VEXLOR_MAINTAINER "The Vexlor developers <developers@vexlor.invalid>" CACHE STRING
  "Maintainer of the Debian package: name <address>")
set(VEXLOR_SOURCE "https://vexlor.invalid/" CACHE STRING "Where the sources are published")
# The build's day (SOURCE_DATE_EPOCH wins, for reproducible packages).
string(TIMESTAMP VEXLOR_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VEXLOR_RELEASE_STAMP "%a, %d %b %Y 00:00:00 +0000" UTC)

set(packaging ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(generated ${CMAKE_BINARY_DIR}/packaging)
configure_file(${packaging}/${VEXLOR_APP_ID}.metainfo.xml.in ${generated}/${VEXLOR_APP_ID}.metainfo.xml @ONLY)
configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)
configure_file(${packaging}/copyright.in ${generated}/copyright @ONLY)
configure_file(${packaging}/vexlor.1.in ${generated}/vexlor.1 @ONLY)

# Debian wants manual pages and changelogs compressed, without a timestamp inside.
set(compressed)
foreach(name changelog vexlor.1)
  add_custom_command(OUTPUT ${generated}/${name}.gz
    COMMAND gzip -9nc ${generated}/${name} > ${generated}/${name}.gz
    DEPENDS ${generated}/${name} VERBATIM)
  list(APPEND compressed ${generated}/${name}.gz)
endforeach()

# The icon is the page's own brand mark; the fixed sizes are drawn from it.
set(icon_svg ${VEXLOR_DIST_DIR}/favicon.svg)
set(icon_sizes 128 256)
set(icons)
find_program(VEXLOR_RSVG_CONVERT rsvg-convert)
if(VEXLOR_RSVG_CONVERT)
  foreach(size ${icon_sizes})
    add_custom_command(OUTPUT ${generated}/icon-${size}.png
      COMMAND ${VEXLOR_RSVG_CONVERT} -w ${size} -h ${size} -o ${generated}/icon-${size}.png ${icon_svg}
      DEPENDS ${icon_svg} VERBATIM)
    list(APPEND icons ${generated}/icon-${size}.png)
  endforeach()
endif()
add_custom_target(vexlor_install_files ALL DEPENDS ${compressed} ${icons})

install(TARGETS vexlor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging}/${VEXLOR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/${VEXLOR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${VEXLOR_APP_ID}.svg)
if(VEXLOR_RSVG_CONVERT)
  foreach(size ${icon_sizes})
    install(FILES ${generated}/icon-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${VEXLOR_APP_ID}.png)
  endforeach()
else()
  install(CODE "message(FATAL_ERROR \"rsvg-convert was not found when configuring: the icons cannot be drawn (apt-get install librsvg2-bin)\")")
endif()
install(FILES ${generated}/vexlor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/vexlor.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME vexlor)
install(FILES ${generated}/copyright ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vexlor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexlor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VEXLOR_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without git the program runs, but shows no git status and makes no worktrees.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS git)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "run several AI coding agents side by side on a Roblox project
Vexlor opens a Roblox project folder and runs several AI coding agents on it
at once, each in a real terminal session running one of the coding tools
installed on the machine (Claude Code, Codex, Gemini CLI), in the project
folder or in a git worktree and branch of its own.")
include(CPack)
