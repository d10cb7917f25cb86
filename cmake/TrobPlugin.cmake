# The plug-in itself: VST3, LV2 and Standalone on Linux; AU, VST3 and
# Standalone on macOS. The shared code links the project's folder libraries
# and, through them, trob_juce; juce_add_plugin adds only the plug-in client
# (the format wrappers), so no JUCE module is compiled a second time.

# The processor's editor factory is defined beside the editor, which the
# engine's sources never include: only the linker sees this edge.
target_link_libraries(trob_engine PUBLIC trob_editor)

if(APPLE)
    set(TROB_FORMATS AU VST3 Standalone)
else()
    set(TROB_FORMATS VST3 LV2 Standalone)
endif()

set(TROB_LV2_URI "https://corvane.audio/plugins/trob")

# Debian's JUCE package installs its LV2 manifest helper as the imported
# target juce::juce_lv2_helper; juce_add_plugin looks for juce_lv2_helper and
# would otherwise try to build it from the module sources.
if(NOT TARGET juce_lv2_helper AND TARGET juce::juce_lv2_helper)
    get_target_property(_trob_lv2_helper juce::juce_lv2_helper IMPORTED_LOCATION_NONE)
    if(NOT _trob_lv2_helper)
        get_target_property(_trob_lv2_helper juce::juce_lv2_helper LOCATION)
    endif()
    # The helper writes the TTL by loading the built bundle. It is not
    # instrumented, so in a sanitizer build the sanitizer's runtime has to be
    # loaded ahead of everything else, and what the helper leaks at its exit
    # is no fault of the plug-in's.
    if(TROB_SANITIZE)
        set(_trob_runtimes "")
        foreach(_trob_sanitizer address thread undefined)
            if(TROB_SANITIZE MATCHES "${_trob_sanitizer}")
                string(REPLACE "address" "asan" _trob_lib "${_trob_sanitizer}")
                string(REPLACE "thread" "tsan" _trob_lib "${_trob_lib}")
                string(REPLACE "undefined" "ubsan" _trob_lib "${_trob_lib}")
                execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${_trob_lib}.so
                                OUTPUT_VARIABLE _trob_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
                list(APPEND _trob_runtimes "${_trob_runtime}")
            endif()
        endforeach()
        list(JOIN _trob_runtimes ":" _trob_preload)
        set(_trob_wrapper "${CMAKE_BINARY_DIR}/juce_lv2_helper_sanitized.sh")
        file(WRITE "${_trob_wrapper}"
             "#!/bin/sh\n"
             "LD_PRELOAD=\"${_trob_preload}\${LD_PRELOAD:+:\$LD_PRELOAD}\" \\\n"
             "ASAN_OPTIONS=\"\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}detect_leaks=0\" \\\n"
             "exec \"${_trob_lv2_helper}\" \"\$@\"\n")
        file(CHMOD "${_trob_wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                  WORLD_READ WORLD_EXECUTE)
        set(_trob_lv2_helper "${_trob_wrapper}")
    endif()
    add_executable(juce_lv2_helper IMPORTED GLOBAL)
    set_target_properties(juce_lv2_helper PROPERTIES IMPORTED_LOCATION "${_trob_lv2_helper}")
endif()

juce_add_plugin(TROB
    PRODUCT_NAME "TROB"
    PLUGIN_NAME "TROB"
    VERSION "${PROJECT_VERSION}"
    DESCRIPTION "Trobten your sound"
    COMPANY_NAME "Corvane"
    COMPANY_WEBSITE "https://corvane.audio"
    BUNDLE_ID "audio.corvane.trob"
    PLUGIN_MANUFACTURER_CODE Crvn
    PLUGIN_CODE Trob
    FORMATS ${TROB_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE
    AU_MAIN_TYPE kAudioUnitType_Effect
    AU_EXPORT_PREFIX TROBAU
    VST3_CATEGORIES Fx Distortion
    LV2URI "${TROB_LV2_URI}")

# The VST3 wrapper is compiled from a patched copy of JUCE's (see the script).
if(TARGET TROB_VST3)
    include(cmake/JuceVst3WrapperPatch.cmake)
    trob_patch_juce_vst3_wrapper(TROB_VST3)
endif()

# The LV2 wrapper too, so that it answers a host's patch:Get.
if(TARGET TROB_LV2)
    include(cmake/JuceVst3WrapperPatch.cmake)
    trob_patch_juce_lv2_client(TROB_LV2)
endif()

# JUCE's manifest helper writes dsp.ttl as a post-build step of the LV2
# target; this one, added after it, corrects what the helper gets wrong.
if(TARGET TROB_LV2)
    add_custom_command(TARGET TROB_LV2 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DTTL=$<TARGET_FILE_DIR:TROB_LV2>/dsp.ttl
                -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/FixLv2Ttl.cmake
        VERBATIM)
endif()

# Not globbed into trob_engine: the factory hook belongs to the plug-in alone.
target_sources(TROB PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/engine/plugin/PluginEntry.cpp)

# The Standalone starts at an entry point of ours, which readies what JUCE's
# application is about to read (its settings file, the X server's protocol
# names) before calling JUCE's own.
if(TARGET TROB_Standalone)
    target_sources(TROB_Standalone PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/engine/plugin/StandaloneEntry.cpp)
    target_compile_definitions(TROB_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1)
endif()

# A fixed URI; Debian's wrapper would otherwise fall back to the plug-in name.
target_compile_definitions(TROB PUBLIC JucePlugin_LV2URI="${TROB_LV2_URI}")
target_compile_options(TROB PRIVATE -Wall -Wextra)
target_link_libraries(TROB PUBLIC trob_editor)

foreach(_trob_target TROB ${TROB_FORMATS})
    if(NOT _trob_target STREQUAL "TROB")
        set(_trob_target TROB_${_trob_target})
        # The project's own libraries are built with default visibility; keep
        # their symbols inside the plug-in binary so that two plug-ins in one
        # host never bind to each other's code. Only the wrappers' entry
        # points stay exported.
        if(NOT APPLE)
            target_link_options(${_trob_target} PRIVATE "LINKER:--exclude-libs,ALL")
            # Every symbol bound when the binary loads: with lazy binding the
            # first call of a library function (the first powf of the first
            # block) went through the dynamic linker on the audio thread.
            target_link_options(${_trob_target} PRIVATE "LINKER:-z,now")
        endif()
    endif()
    set_target_properties(${_trob_target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
endforeach()

# The bundles as built, for the host test and the install step.
set(TROB_VST3_BUNDLE "${CMAKE_BINARY_DIR}/TROB_artefacts/$<CONFIG>/VST3/TROB.vst3")
set(TROB_LV2_BUNDLE "${CMAKE_BINARY_DIR}/TROB_artefacts/$<CONFIG>/LV2/TROB.lv2")

if(TROB_BUILD_TESTS AND NOT APPLE)
    enable_testing()
    add_subdirectory(tests/host)
endif()

# The embedded fonts' licence texts go beside the plug-in in every format.
foreach(_trob_format IN LISTS TROB_FORMATS)
    if(APPLE)
        set(_trob_licence_dest "$<TARGET_BUNDLE_CONTENT_DIR:TROB_${_trob_format}>/Resources/Licenses")
    elseif(_trob_format STREQUAL "VST3")
        # TROB.vst3/Contents/<arch>-linux holds the binary; Resources sits beside it.
        set(_trob_licence_dest "$<TARGET_FILE_DIR:TROB_VST3>/../Resources/Licenses")
    else()
        set(_trob_licence_dest "$<TARGET_FILE_DIR:TROB_${_trob_format}>/Licenses")
    endif()
    add_custom_command(TARGET TROB_${_trob_format} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${TROB_FONT_LICENSE_DIR}" "${_trob_licence_dest}"
        VERBATIM)
endforeach()
