# Installing the two programs, and the Debian package made from the
# installation (scripts/package.sh).

install(TARGETS raziriz-posters-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET raziriz-posters)
  install(TARGETS raziriz-posters RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(RAZIRIZ_PACKAGE_MAINTAINER "The raziriz-posters developers <raziriz-posters@users.noreply.github.com>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME raziriz-posters)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${RAZIRIZ_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collect the carousel posters of Chinese video sites")
# The package's long description, already in lines short enough for it.
set(CPACK_PACKAGE_DESCRIPTION [[
A desktop program that reads the pages of nine Chinese video sites (Tencent
Video, Youku, iQiyi, Mango TV, LeTV, Sohu, PPTV, 360 and 2345) and its
maker's poster page, lists the title and picture of every carousel slide,
previews the bare poster and copies its address. The command-line companion
raziriz-posters-cli prints the same rows as text or JSON and saves the
pictures.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/raziriz/raziriz-posters)
# Depends comes from the shared libraries the programs link (dpkg-shlibdeps):
# Qt, libcurl, PCRE2 and the image libraries, at the versions built against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every site is https, and every title is Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, fonts-noto-cjk | fonts-wqy-microhei")
include(CPack)
