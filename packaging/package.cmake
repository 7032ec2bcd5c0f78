# What `cmake --install` puts where, and the Debian package CPack makes of it.
include(GNUInstallDirs)

# The programs installed into bin/. Each has a manual page man/<program>.1.md;
# planetshow_studio joins this list (and its page the man folder) once it is built.
set(PLANETSHOW_PROGRAMS planetshow planetshow_novsync planetshow_capture tracktool planetshow_studio)
set(PLANETSHOW_MANUAL_PAGES ${PLANETSHOW_PROGRAMS} planetshow-play)

add_subdirectory(man)
install(TARGETS ${PLANETSHOW_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The launcher finds the show's folder relative to its own, so that an unpacked package runs
# where it lies as well as under /usr.
set(PLANETSHOW_DATA_FROM_BIN ../${CMAKE_INSTALL_DATADIR}/planetshow)
configure_file(packaging/planetshow-play.in ${PROJECT_BINARY_DIR}/planetshow-play @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/planetshow-play DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/planetshow.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The sources an author starts a show of their own from.
install(FILES show/art/show.txt ${PLANETSHOW_SHADER_FILES}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/planetshow/source)

# The Debian package of the caption fonts, when they come from one: the package then links
# to the fonts and depends on it, as Debian keeps one copy of a font.
set(font_package "")
if(PLANETSHOW_BUILD_SHOW)
  execute_process(COMMAND dpkg-query -S ${PLANETSHOW_CAPTION_FONT_REGULAR}
                  OUTPUT_VARIABLE font_owner RESULT_VARIABLE font_query ERROR_QUIET)
  if(font_query EQUAL 0 AND font_owner MATCHES "^([^:, ]+):")
    set(font_package ${CMAKE_MATCH_1})
  endif()

  set(data_dir ${CMAKE_INSTALL_DATADIR}/planetshow)
  if(font_package)
    install(DIRECTORY ${PLANETSHOW_DATA_DIR}/ DESTINATION ${data_dir} PATTERN "*.ttf" EXCLUDE)
    install(CODE "
      set(gfx \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${data_dir}/gfx\")
      file(CREATE_LINK ${PLANETSHOW_CAPTION_FONT_REGULAR} \"\${gfx}/CAMCORDER_REG.ttf\" SYMBOLIC)
      file(CREATE_LINK ${PLANETSHOW_CAPTION_FONT_BOLD} \"\${gfx}/CAMCORDER_INV.ttf\" SYMBOLIC)")
  else()
    install(DIRECTORY ${PLANETSHOW_DATA_DIR}/ DESTINATION ${data_dir})
  endif()
  foreach(size ${PLANETSHOW_ICON_SIZES})
    install(FILES ${PLANETSHOW_ICON_DIR}/${size}/planetshow.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# Returns in OUT a text as the continuation lines of a field of a Debian control file: each line
# indented by one space, an empty line written as " .".
function(deb822_continuation OUT text)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(${OUT} " ${text}" PARENT_SCOPE)
endfunction()

# Returns in OUT the Copyright and License fields, continuation lines included, of the paragraph
# "Files: *" of a machine-readable copyright file: what it states for the upstream files.
function(deb822_upstream_licence OUT copyright_file)
  file(READ ${copyright_file} text)
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}\n")
  if(NOT text MATCHES "(^|\n)Files: \\*\n(([^\n]+\n)*)")
    message(FATAL_ERROR
            "${copyright_file} has no machine-readable paragraph for its upstream files")
  endif()
  set(paragraph "${CMAKE_MATCH_2}")
  set(fields "")
  foreach(field Copyright License)
    if(NOT paragraph MATCHES "(^|\n)(${field}:[^\n]*(\n[ \t][^\n]*)*)")
      message(FATAL_ERROR "${copyright_file}: the upstream files' paragraph has no ${field} field")
    endif()
    string(APPEND fields "${CMAKE_MATCH_2}\n")
  endforeach()
  set(${OUT} "${fields}" PARENT_SCOPE)
endfunction()

# The copyright file: the project's own files, and all the build generates from them, under the
# licence in LICENSE; the caption fonts under their own licence, not ours.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" unused "${licence}")
set(PLANETSHOW_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" licence_start)
string(SUBSTRING "${licence}" ${licence_start} -1 licence)
deb822_continuation(PLANETSHOW_LICENSE_TEXT "${licence}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

set(PLANETSHOW_FONTS_PARAGRAPH "")
if(PLANETSHOW_BUILD_SHOW)
  set(fonts "usr/${data_dir}/gfx/CAMCORDER_REG.ttf\n       usr/${data_dir}/gfx/CAMCORDER_INV.ttf")
  if(font_package)
    set(font_copyright /usr/share/doc/${font_package}/copyright)
    deb822_upstream_licence(font_licence ${font_copyright})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${font_copyright})
    deb822_continuation(comment "Links to ${PLANETSHOW_CAPTION_FONT_REGULAR}
and ${PLANETSHOW_CAPTION_FONT_BOLD}
of the Debian package ${font_package}, which this package depends on; they are not part
of planetshow. Their copyright and licence are those that ${font_copyright}
states for the upstream files.")
  else()
    # Without the package we cannot read the fonts' licence: the copyright file says so, and the
    # package check refuses such a package.
    message(WARNING "No Debian package owns ${PLANETSHOW_CAPTION_FONT_REGULAR}: the package ships "
                    "copies of the caption fonts and its copyright file cannot name their licence")
    set(font_licence "Copyright: unknown\nLicense: unknown\n")
    deb822_continuation(comment "Copies of ${PLANETSHOW_CAPTION_FONT_REGULAR}
and ${PLANETSHOW_CAPTION_FONT_BOLD}, which no Debian package owned at build time.")
  endif()
  set(PLANETSHOW_FONTS_PARAGRAPH "Files: ${fonts}\n${font_licence}Comment:${comment}\n\n")
endif()

# Debian wants a copyright file and, for a package without a Debian revision, changelog.gz.
configure_file(packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${PLANETSHOW_GZIP} -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME planetshow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "planetshow developers <planetshow@example.org>"
    CACHE STRING "the package's Maintainer field")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual demo with music")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A full-screen program plays a piece of music and, locked to its playback"
  "position, draws a fixed show: a ray-marched tower landscape smeared through a"
  "feedback image, picture overlays, a letter logotype, captions and a grey 3D"
  "logo. Escape ends it."
  "."
  "The package holds the show, its launcher planetshow-play and a desktop menu"
  "entry, the capture tool planetshow_capture, which renders the show into PNG"
  "frames or a video, and tracktool, which writes and reads the show's keyframe"
  "tracks. The show's script and shaders are installed as a starting point for"
  "shows of one's own.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs load, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${font_package}")
# planetshow_capture writes videos through the ffmpeg program; PNG frames need nothing more.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
