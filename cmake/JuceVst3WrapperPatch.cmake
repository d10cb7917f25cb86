# Builds the VST3 plug-in from a patched copy of JUCE's VST3 wrapper: the
# installed juce_audio_plugin_client module tree and the one header of
# juce_audio_processors it mends (format_types/juce_VST3Common.h) are copied
# into the build folder, juce-7.0.5-vst3-wrapper.patch is applied to the copy,
# and the VST3 target compiles the wrapper from there. The installed package
# is never touched; the other formats keep using it.
#
# Call trob_patch_juce_vst3_wrapper(<target>) after juce_add_plugin, with the
# plug-in's VST3 target.

set(TROB_JUCE_VST3_PATCH "${CMAKE_CURRENT_LIST_DIR}/juce-7.0.5-vst3-wrapper.patch")

function(trob_patch_juce_vst3_wrapper vst3_target)
    get_target_property(_modules juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    if(NOT _modules OR NOT EXISTS "${_modules}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
        message(FATAL_ERROR "JuceVst3WrapperPatch: JUCE ${JUCE_VERSION}'s VST3 wrapper sources were not found "
                            "(modules folder: ${_modules})")
    endif()

    find_program(TROB_PATCH_PROGRAM patch REQUIRED)

    set(_patched "${CMAKE_BINARY_DIR}/juce-vst3-wrapper")
    set(_stage "${CMAKE_BINARY_DIR}/juce-vst3-wrapper-stage")
    set(_files
        juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
        juce_audio_processors/format_types/juce_VST3Common.h)

    # The files the patch changes are patched in a fresh stage on every
    # configure and reach the build copy only when their text changed, so a
    # reconfigure does not rebuild the wrapper.
    file(REMOVE_RECURSE "${_stage}")
    foreach(_file IN LISTS _files)
        get_filename_component(_dir "${_stage}/${_file}" DIRECTORY)
        file(COPY "${_modules}/${_file}" DESTINATION "${_dir}")
    endforeach()

    execute_process(
        COMMAND ${TROB_PATCH_PROGRAM} -p1 --forward --batch --dry-run -i "${TROB_JUCE_VST3_PATCH}"
        WORKING_DIRECTORY "${_stage}"
        RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR
            "The VST3 wrapper patch ${TROB_JUCE_VST3_PATCH} was made for JUCE 7.0.5 and does not apply to "
            "JUCE ${JUCE_VERSION} (${_modules}):\n${_output}\n"
            "JUCE 7.0.6 and later take the bus mapping by reference; check that the version found also slices "
            "a host block longer than announced before dropping or remaking the patch.")
    endif()
    execute_process(
        COMMAND ${TROB_PATCH_PROGRAM} -p1 --forward --batch --silent -i "${TROB_JUCE_VST3_PATCH}"
        WORKING_DIRECTORY "${_stage}"
        RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "Applying ${TROB_JUCE_VST3_PATCH} to JUCE ${JUCE_VERSION} failed:\n${_output}")
    endif()

    # The rest of the module tree as installed (timestamps kept, so unchanged
    # files are not copied again), then the patched files over it.
    file(COPY "${_modules}/juce_audio_plugin_client" DESTINATION "${_patched}"
         PATTERN "juce_VST3_Wrapper.cpp" EXCLUDE)
    foreach(_file IN LISTS _files)
        configure_file("${_stage}/${_file}" "${_patched}/${_file}" COPYONLY)
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TROB_JUCE_VST3_PATCH}")

    # The VST3 wrapper's translation unit from the copy; the copy's folder is
    # searched first, so its includes of the module tree and of
    # <juce_audio_processors/format_types/juce_VST3Common.h> find the patched
    # files, and everything else comes from the installed modules.
    set(_unit juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp)
    get_target_property(_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list(FIND _sources "${_modules}/${_unit}" _index)
    if(_index LESS 0)
        message(FATAL_ERROR "JuceVst3WrapperPatch: JUCE ${JUCE_VERSION}'s VST3 client target does not compile "
                            "${_modules}/${_unit}")
    endif()
    list(REMOVE_AT _sources ${_index})
    list(INSERT _sources ${_index} "${_patched}/${_unit}")
    set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${_sources}")
    target_include_directories(${vst3_target} BEFORE PRIVATE "${_patched}")
endfunction()
