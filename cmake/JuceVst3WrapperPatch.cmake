# Builds a plug-in format from a patched copy of JUCE's wrapper for it: the
# installed juce_audio_plugin_client module tree and any header of
# juce_audio_processors the patch mends are copied into the build folder, the
# format's patch is applied to the copy, and the format's target compiles the
# wrapper from there. The installed package is never touched; the other
# formats keep using it.
#
#  - VST3: juce-7.0.5-vst3-wrapper.patch, which also mends
#    format_types/juce_VST3Common.h.
#  - LV2: juce-7.0.5-lv2-client.patch.
#
# Call trob_patch_juce_vst3_wrapper(<target>) and trob_patch_juce_lv2_client(<target>)
# after juce_add_plugin, with the plug-in's VST3 and LV2 targets.

set(TROB_JUCE_VST3_PATCH "${CMAKE_CURRENT_LIST_DIR}/juce-7.0.5-vst3-wrapper.patch")
set(TROB_JUCE_LV2_PATCH "${CMAKE_CURRENT_LIST_DIR}/juce-7.0.5-lv2-client.patch")

# format: VST3 or LV2; patch: the patch file; mismatch_hint: what to check when
# it does not apply; the rest: the files it changes, relative to the modules folder.
function(trob_patch_juce_client format plugin_target patch mismatch_hint)
    set(_files ${ARGN})
    string(TOLOWER "${format}" _lower)
    get_target_property(_modules juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    foreach(_file IN LISTS _files)
        if(NOT _modules OR NOT EXISTS "${_modules}/${_file}")
            message(FATAL_ERROR "JuceVst3WrapperPatch: JUCE ${JUCE_VERSION}'s ${format} wrapper source ${_file} "
                                "was not found (modules folder: ${_modules})")
        endif()
    endforeach()

    find_program(TROB_PATCH_PROGRAM patch REQUIRED)

    set(_patched "${CMAKE_BINARY_DIR}/juce-${_lower}-wrapper")
    set(_stage "${CMAKE_BINARY_DIR}/juce-${_lower}-wrapper-stage")

    # The files the patch changes are patched in a fresh stage on every
    # configure and reach the build copy only when their text changed, so a
    # reconfigure does not rebuild the wrapper.
    file(REMOVE_RECURSE "${_stage}")
    foreach(_file IN LISTS _files)
        get_filename_component(_dir "${_stage}/${_file}" DIRECTORY)
        file(COPY "${_modules}/${_file}" DESTINATION "${_dir}")
    endforeach()

    # No fuzz: a hunk whose context lines differ from the source found is a
    # different JUCE, which the patch must not be guessed into.
    execute_process(
        COMMAND ${TROB_PATCH_PROGRAM} -p1 --forward --batch --fuzz=0 --dry-run -i "${patch}"
        WORKING_DIRECTORY "${_stage}"
        RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR
            "The ${format} wrapper patch ${patch} was made for JUCE 7.0.5 and does not apply to "
            "JUCE ${JUCE_VERSION} (${_modules}):\n${_output}\n${mismatch_hint}")
    endif()
    execute_process(
        COMMAND ${TROB_PATCH_PROGRAM} -p1 --forward --batch --fuzz=0 --silent -i "${patch}"
        WORKING_DIRECTORY "${_stage}"
        RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "Applying ${patch} to JUCE ${JUCE_VERSION} failed:\n${_output}")
    endif()

    # The rest of the module tree as installed (timestamps kept, so unchanged
    # files are not copied again), then the patched files over it.
    set(_excluded)
    foreach(_file IN LISTS _files)
        get_filename_component(_name "${_file}" NAME)
        list(APPEND _excluded PATTERN "${_name}" EXCLUDE)
    endforeach()
    file(COPY "${_modules}/juce_audio_plugin_client" DESTINATION "${_patched}" ${_excluded})
    foreach(_file IN LISTS _files)
        configure_file("${_stage}/${_file}" "${_patched}/${_file}" COPYONLY)
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")

    # The wrapper's translation unit from the copy; the copy's folder is
    # searched first, so its includes of the module tree and of any patched
    # juce_audio_processors header find the patched files, and everything else
    # comes from the installed modules.
    set(_unit juce_audio_plugin_client/juce_audio_plugin_client_${format}.cpp)
    get_target_property(_sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    list(FIND _sources "${_modules}/${_unit}" _index)
    if(_index LESS 0)
        message(FATAL_ERROR "JuceVst3WrapperPatch: JUCE ${JUCE_VERSION}'s ${format} client target does not compile "
                            "${_modules}/${_unit}")
    endif()
    list(REMOVE_AT _sources ${_index})
    list(INSERT _sources ${_index} "${_patched}/${_unit}")
    set_property(TARGET juce_audio_plugin_client_${format} PROPERTY INTERFACE_SOURCES "${_sources}")
    target_include_directories(${plugin_target} BEFORE PRIVATE "${_patched}")
endfunction()

function(trob_patch_juce_vst3_wrapper vst3_target)
    trob_patch_juce_client(VST3 ${vst3_target} "${TROB_JUCE_VST3_PATCH}"
        "JUCE 7.0.6 and later take the bus mapping by reference; check that the version found also slices a host block longer than announced before dropping or remaking the patch."
        juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
        juce_audio_processors/format_types/juce_VST3Common.h)
endfunction()

function(trob_patch_juce_lv2_client lv2_target)
    trob_patch_juce_client(LV2 ${lv2_target} "${TROB_JUCE_LV2_PATCH}"
        "Check whether the version found answers a host's patch:Get before dropping or remaking the patch."
        juce_audio_plugin_client/LV2/juce_LV2_Client.cpp)
endfunction()
