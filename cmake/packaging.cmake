# Install rules for the manual pages and the bundled dictionary, and the Debian package.
include(GNUInstallDirs)

# Manual pages: the version filled in, then compressed as Debian keeps them.
find_program(LEXIGARD_GZIP gzip REQUIRED)
set(LEXIGARD_MAN_PAGES lexigard.1 lexigard-dict.1 lexigard-lint.1 lexigard-ispell.1)
set(LEXIGARD_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(compressed_pages "")
foreach(page IN LISTS LEXIGARD_MAN_PAGES)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page} ${LEXIGARD_MAN_DIR}/${page} @ONLY)
  add_custom_command(
    OUTPUT ${LEXIGARD_MAN_DIR}/${page}.gz
    COMMAND ${LEXIGARD_GZIP} -9 -n -k -f ${LEXIGARD_MAN_DIR}/${page}
    DEPENDS ${LEXIGARD_MAN_DIR}/${page}
    COMMENT "Compressing ${page}"
    VERBATIM)
  list(APPEND compressed_pages ${LEXIGARD_MAN_DIR}/${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The bundled dictionary: its four data files and the licences of the word list and of the
# frequency list that chose the words of its RAM table.
set(LEXIGARD_DICT_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/lexigard/en_US)
if(TARGET bundled_dictionary)
  install(FILES ${CMAKE_BINARY_DIR}/en_US/bisrch.dat ${CMAKE_BINARY_DIR}/en_US/comp.dat
                ${CMAKE_BINARY_DIR}/en_US/ram.tab ${CMAKE_BINARY_DIR}/en_US/disk.tab
                ${PROJECT_SOURCE_DIR}/data/LICENSE-words ${PROJECT_SOURCE_DIR}/data/LICENSE-frequency
          DESTINATION ${LEXIGARD_DICT_INSTALL_DIR})
endif()

# The Debian package: cpack -G DEB in the build directory.
set(LEXIGARD_MAINTAINER "lexigard maintainers <maintainers@lexigard.example>"
    CACHE STRING "Maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lexigard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${LEXIGARD_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console spelling verifier with a compact English dictionary")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "lexigard reads a text file word by word, looks every word up in a compressed\n"
    "dictionary of about 135 KB held in memory, and writes each word it does not\n"
    "know to standard output, one per line, with statistics on standard error.\n"
    "It offers no corrections. The exit status tells whether unknown words were\n"
    "found, so that scripts can use it.\n"
    "\n"
    "The package holds lexigard; lexigard-lint, which checks documentation\n"
    "trees, editor buffers and pipes and says where each unknown word is;\n"
    "lexigard-ispell, which answers Emacs, GNU spell and other clients in the\n"
    "pipe protocol of ispell -a; the builder lexigard-dict, which turns a word list into the four data files of\n"
    "a dictionary; and an American English dictionary in\n"
    "/usr/share/lexigard/en_US.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
