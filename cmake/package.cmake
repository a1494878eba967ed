# The Debian package: `cpack -G DEB` in the build tree (scripts/package).
# The libraries the programs link come from dpkg-shlibdeps; what they load
# or talk to at run time is named here: the Qt platform plugins and Qt's own
# Japanese texts, the fonts for stressed Ukrainian and for Japanese, and a
# Secret Service provider for the remembered API keys.
set(CPACK_PACKAGE_NAME tarvel-ja)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tarvel-ja developers")
set(CPACK_PACKAGE_CONTACT "The tarvel-ja developers <tarvel-ja@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ukrainian-Japanese dictionary: Ukrainian words explained in Japanese")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop dictionary for Japanese-speaking readers of Ukrainian. It fetches a word's page\n"
    "from an online Ukrainian explanatory dictionary, takes its articles apart and shows them\n"
    "with the definitions and examples translated into Japanese. tarvel-ja-cli does the same\n"
    "from the command line and exports the words looked up as flashcards.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT TARVEL_HOMEPAGE_URL STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARVEL_HOMEPAGE_URL}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-translations-l10n, fonts-noto-core, fonts-noto-cjk, gnome-keyring | kwalletmanager")
set(CPACK_GENERATOR DEB)
include(CPack)
