# Install rules for the manual pages and the bundled dictionary, and the Debian package.
include(GNUInstallDirs)

# Manual pages: the version filled in, then compressed as Debian keeps them.
find_program(LEXIGARD_GZIP gzip REQUIRED)
set(LEXIGARD_MAN_PAGES lexigard.1 lexigard-dict.1)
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

# The bundled dictionaries, en_US and en_US-extra: the four data files of each, and the licences
# of the sources that chose its words and the words of its RAM table.
set(LEXIGARD_DICT_LICENSES ${PROJECT_SOURCE_DIR}/data/LICENSE-words
    ${PROJECT_SOURCE_DIR}/data/LICENSE-frequency ${PROJECT_SOURCE_DIR}/data/LICENSE-brown
    ${PROJECT_SOURCE_DIR}/data/LICENSE-wordnet)
foreach(name IN ITEMS en_US en_US-extra)
  set(dir ${CMAKE_BINARY_DIR}/${name})
  if(TARGET bundled_dictionary)
    install(FILES ${dir}/bisrch.dat ${dir}/comp.dat ${dir}/ram.tab ${dir}/disk.tab
                  ${LEXIGARD_DICT_LICENSES}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lexigard/${name})
  endif()
endforeach()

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
    "The package holds lexigard, the builder lexigard-dict, which turns a word\n"
    "list into the four data files of a dictionary, and an American English\n"
    "dictionary in /usr/share/lexigard/en_US, with en_US-extra beside it for\n"
    "the front ends.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
