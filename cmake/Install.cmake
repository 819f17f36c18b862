# What `cmake --install` puts in place, and the Debian package CPack makes of
# it (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)

set(CR_APPSTREAM_ID "example.zorvex_soft.customer_records" CACHE STRING "AppStream component id")

install(TARGETS customer-records launcher prepare_db RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The menu entry, its icons and the software centre's description.
# The menu entry is named by the component's id, as AppStream asks.
install(FILES resources/customer-records.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        RENAME ${CR_APPSTREAM_ID}.desktop)
install(FILES resources/customer-records.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Rendered from the SVG: rsvg-convert -w 256 -h 256 customer-records.svg
install(FILES resources/customer-records-256.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME customer-records.png)
install(FILES resources/icon.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME customer-records.png)
configure_file(resources/customer-records.metainfo.xml.in ${CR_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${CR_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages, compressed as Debian keeps them.
find_program(CR_GZIP gzip REQUIRED)
set(CR_MAN_PAGES customer-records customer-records-launcher cr-prepare-db)
set(CR_MAN_OUTPUTS)
foreach(page IN LISTS CR_MAN_PAGES)
  configure_file(man/${page}.1 man/${page}.1 @ONLY)
  add_custom_command(OUTPUT man/${page}.1.gz
    COMMAND ${CR_GZIP} -9 -n -c ${page}.1 > ${page}.1.gz
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/man
    VERBATIM)
  list(APPEND CR_MAN_OUTPUTS ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${CR_MAN_OUTPUTS})
install(FILES ${CR_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's copyright and change log, where Debian keeps them.
configure_file(cmake/debian/changelog debian/changelog @ONLY)
add_custom_command(OUTPUT debian/changelog.gz
  COMMAND ${CR_GZIP} -9 -n -c changelog > changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/debian
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/customer-records)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME customer-records)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "customer records of a small business (客户信息管理系统)")
# One string: separate arguments would become a list joined by ";".
set(CPACK_PACKAGE_DESCRIPTION "A single-user desktop program for the customer records of a small
business, kept in one SQLite file in the user's data folder. The
interface is in Simplified Chinese.")
set(CPACK_PACKAGE_CONTACT "Customer records maintainers <maintainers@zorvex-soft.example>" CACHE STRING
    "Maintainer of the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so the library scan cannot see them: Qt's Chinese
# translations (without them the standard buttons read in English) and
# glyphs for the Chinese texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-zenhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CR_PUBLISHER_URL})
include(CPack)
