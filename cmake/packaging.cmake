# Install rules for the manual pages, the bundled dictionary and the copyright notices, and the
# Debian package.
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

# The copyright notices of the code and of the sources of the word lists and frequency lists, in the machine-readable
# format Debian reads, with each licence's full text taken from its file.
function(lexigard_license_field file variable)
  file(READ ${file} text)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  # A blank line inside a field is written as a lone full stop.
  set(previous "")
  while(NOT text STREQUAL previous)
    set(previous "${text}")
    string(REGEX REPLACE "\n [ \t]*\n" "\n .\n" text "${text}")
  endwhile()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
             ${PROJECT_SOURCE_DIR}/data/LICENSE-words ${PROJECT_SOURCE_DIR}/data/LICENSE-frequency
             ${PROJECT_SOURCE_DIR}/data/LICENSE-brown ${PROJECT_SOURCE_DIR}/data/LICENSE-wordnet)
lexigard_license_field(${PROJECT_SOURCE_DIR}/LICENSE LEXIGARD_LICENSE_CODE)
lexigard_license_field(${PROJECT_SOURCE_DIR}/data/LICENSE-words LEXIGARD_LICENSE_WORDS)
lexigard_license_field(${PROJECT_SOURCE_DIR}/data/LICENSE-frequency LEXIGARD_LICENSE_FREQUENCY)
lexigard_license_field(${PROJECT_SOURCE_DIR}/data/LICENSE-brown LEXIGARD_LICENSE_BROWN)
lexigard_license_field(${PROJECT_SOURCE_DIR}/data/LICENSE-wordnet LEXIGARD_LICENSE_WORDNET)
set(LEXIGARD_MAINTAINER "lexigard maintainers <maintainers@lexigard.example>"
    CACHE STRING "Maintainer named in the Debian package")
set(LEXIGARD_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${LEXIGARD_DOC_DIR}/copyright @ONLY)
install(FILES ${LEXIGARD_DOC_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/lexigard)

# What only the Debian package holds, as component `debian`, which cmake --install leaves out:
# the changelog that Debian requires beside the copyright file, and, where lexigard is linked
# statically (src/driver/CMakeLists.txt, src/lint/CMakeLists.txt), the note to lintian that this
# is meant.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${LEXIGARD_DOC_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${LEXIGARD_DOC_DIR}/changelog.gz
  COMMAND ${LEXIGARD_GZIP} -9 -n -k -f ${LEXIGARD_DOC_DIR}/changelog
  DEPENDS ${LEXIGARD_DOC_DIR}/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${LEXIGARD_DOC_DIR}/changelog.gz)
install(FILES ${LEXIGARD_DOC_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/lexigard
        COMPONENT debian EXCLUDE_FROM_ALL)
if(NOT LEXIGARD_SANITIZE)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME lexigard
          CONFIGURATIONS Release COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# The Debian package: cpack -G DEB in the build directory. One package of every component.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)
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
    "pipe protocol of ispell -a; the builder lexigard-dict, which turns a word\n"
    "list into the four data files of a dictionary; and two American English\n"
    "dictionaries, /usr/share/lexigard/en_US and, for the front ends only,\n"
    "/usr/share/lexigard/en_US-extra.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
