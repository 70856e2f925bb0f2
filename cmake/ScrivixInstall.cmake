# The install layout: programs in bin/, the libraries in lib/ with their
# soname, qel.h in include/, qel.pc for pkg-config, and the engine's data
# (vq.db, dict/general.us) in share/scrivix, which stands for the program
# folder of the suite. Each deliverable is one install component.
include(GNUInstallDirs)

set(SCRIVIX_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/scrivix)
# Installed programs find the data and the libraries relative to themselves,
# so a prefix can be moved or staged with DESTDIR.
file(RELATIVE_PATH SCRIVIX_INSTALL_DATA_RELATIVE
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${SCRIVIX_INSTALL_DATADIR})
file(RELATIVE_PATH scrivix_bin_to_lib
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${scrivix_bin_to_lib}")

# scrivix_install_program(TARGET COMPONENT [DESKTOP file.desktop] [ICON name])
# The program in bin/, its desktop entry and its icon in the hicolor theme;
# in the build tree, its marker for the build's data folder.
function(scrivix_install_program target component)
  cmake_parse_arguments(P "" "DESKTOP;ICON" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  # Run from the build tree, the program finds the build's data folder through
  # a marker beside it that names the folder relative to the program's own
  # (platform::BuildTreeDataFolder). Only the program is installed, never the
  # marker, so an installed program never reaches back into a build tree.
  file(GENERATE OUTPUT "$<TARGET_FILE:${target}>.build-data"
    CONTENT "$<PATH:RELATIVE_PATH,${SCRIVIX_DATA_DIR},$<TARGET_FILE_DIR:${target}>>\n")
  if(P_DESKTOP)
    install(FILES ${P_DESKTOP} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
      COMPONENT ${component})
  endif()
  if(P_ICON)
    foreach(size ${SCRIVIX_ICON_SIZES})
      install(FILES ${SCRIVIX_ICON_DIR}/${size}/${P_ICON}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        COMPONENT ${component})
    endforeach()
  endif()
endfunction()

# The programs' icons, drawn at build time by apps/icons into these sizes.
set(SCRIVIX_ICON_SIZES 16 24 32 48 64 128 256)
set(SCRIVIX_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
