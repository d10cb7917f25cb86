# The interface's three fonts and the two SVG templates of resources/ (the
# drive knob's artwork and the maker mark), embedded as binary data (target
# trob_resources, header TrobResources.h, namespace TrobResources). scripts/fetch-fonts.sh
# (run by scripts/setup.sh) installs the pinned, checksummed font files into
# build-deps/fonts; configuring without them fails rather than building a
# plug-in with system fonts. Each file is copied under the name that gives its
# resource symbol (SpaceGroteskBold.ttf -> SpaceGroteskBold_ttf); the brand
# face is cut down to the glyphs of the maker caption it draws.

set(TROB_FONT_DIR "${CMAKE_CURRENT_SOURCE_DIR}/build-deps/fonts" CACHE PATH "Folder the set-up script installs the fonts into")
set(TROB_BRAND_CAPTION "Corvane")

set(_trob_font_files SpaceGrotesk-Bold.ttf BagelFatOne-Regular.ttf BarlowCondensed-Regular.ttf)
foreach(_trob_font IN LISTS _trob_font_files)
    if(NOT EXISTS "${TROB_FONT_DIR}/${_trob_font}" OR NOT EXISTS "${TROB_FONT_DIR}/licenses")
        message(FATAL_ERROR "Font ${TROB_FONT_DIR}/${_trob_font} (or its licence) is missing: run scripts/setup.sh "
                            "(or just scripts/fetch-fonts.sh) to install the fonts, then configure again.")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TROB_FONT_DIR}/${_trob_font}")
endforeach()

find_program(TROB_PYFTSUBSET pyftsubset)
if(NOT TROB_PYFTSUBSET)
    message(FATAL_ERROR "pyftsubset (Debian package fonttools) is missing: run scripts/setup.sh, then configure again.")
endif()

# juce_add_binary_data reads its inputs when configuring, so they are made now.
set(_trob_font_build "${CMAKE_CURRENT_BINARY_DIR}/fonts")
file(MAKE_DIRECTORY "${_trob_font_build}")
configure_file("${TROB_FONT_DIR}/SpaceGrotesk-Bold.ttf" "${_trob_font_build}/SpaceGroteskBold.ttf" COPYONLY)
configure_file("${TROB_FONT_DIR}/BarlowCondensed-Regular.ttf" "${_trob_font_build}/TROBSlimmerRegular.ttf" COPYONLY)
execute_process(
    COMMAND "${TROB_PYFTSUBSET}" "${TROB_FONT_DIR}/BagelFatOne-Regular.ttf" "--text=${TROB_BRAND_CAPTION}"
            --no-hinting --layout-features= "--output-file=${_trob_font_build}/BagelFatOneCorvane.ttf"
    RESULT_VARIABLE _trob_subset_result)
if(NOT _trob_subset_result EQUAL 0)
    message(FATAL_ERROR "pyftsubset could not subset ${TROB_FONT_DIR}/BagelFatOne-Regular.ttf")
endif()

juce_add_binary_data(trob_resources
    HEADER_NAME TrobResources.h
    NAMESPACE TrobResources
    SOURCES
        "${_trob_font_build}/TROBSlimmerRegular.ttf"
        "${_trob_font_build}/SpaceGroteskBold.ttf"
        "${_trob_font_build}/BagelFatOneCorvane.ttf"
        "${CMAKE_CURRENT_SOURCE_DIR}/resources/knob.svg"
        "${CMAKE_CURRENT_SOURCE_DIR}/resources/corvanemarkwhite.svg")

# The licence texts that travel with every installed format.
set(TROB_FONT_LICENSE_DIR "${TROB_FONT_DIR}/licenses")
