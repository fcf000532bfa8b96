# Installation and the Debian package (scripts/pacote): the desktop program and `zuvo` on PATH,
# the desktop entry and its icon. The libraries are static; the package depends on the system's
# Qt, libpq and keychain libraries, found by dpkg-shlibdeps from the binaries themselves.
include(GNUInstallDirs)
install(TARGETS zuvo-contador zuvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/pacote/zuvo-contador.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/pacote/zuvo-contador.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuvo-contador)
set(CPACK_PACKAGE_VENDOR "Zuvo Sistemas")
set(CPACK_PACKAGE_CONTACT "Zuvo Sistemas <suporte@zuvo.com.br>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Documentos fiscais eletrônicos dos clientes do escritório contábil")
set(CPACK_PACKAGE_DESCRIPTION
  "Interface Zuvo Contador lista, baixa e confere as NF-e, NFC-e, CT-e, NFS-e, eventos e arquivos \
SPED e Sintegra dos clientes guardados no servidor do escritório, imprime DANFE e DACTE, analisa \
pastas de XML de NF-e e unifica arquivos do SPED Contribuições. Traz o programa de linha de \
comando zuvo.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.zuvo.com.br")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but needed: Qt's own texts (dialog buttons, file dialogs) in Portuguese.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# The remembered password needs a keychain service; without one the program says so and asks.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, fonts-dejavu-core")
include(CPack)
