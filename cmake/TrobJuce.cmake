# JUCE's modules compiled once into one static library. Everything else
# (module library, tests, benchmark, plug-in) links this target and sees the
# module headers and configuration through its interface.
add_library(trob_juce STATIC)

target_link_libraries(trob_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

target_compile_definitions(trob_juce
    PUBLIC
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        # The Standalone offers JACK beside ALSA. JUCE opens libjack only when
        # the device list is scanned, so no binary depends on it at load time
        # and the plug-ins, which never scan, are unaffected; the client takes
        # the product's name on the server instead of JUCE's generic one.
        JUCE_JACK=1
        JUCE_JACK_CLIENT_NAME="TROB"
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        JUCE_MODAL_LOOPS_PERMITTED=1
    INTERFACE
        $<TARGET_PROPERTY:trob_juce,COMPILE_DEFINITIONS>)

target_include_directories(trob_juce
    INTERFACE
        $<TARGET_PROPERTY:trob_juce,INCLUDE_DIRECTORIES>)

set_target_properties(trob_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# Being static, the library hands its private JUCE dependencies on to its
# consumers as link-only items: the system libraries arrive, the module
# sources are not compiled again.

# Every thread-local of code built against this target (the project's own,
# JUCE's modules, the format wrappers) takes the initial-exec model. The
# plug-ins are loaded with dlopen, and glibc gives a loaded library's dynamic
# TLS block out with malloc on each thread's first touch: on a host's audio
# thread, its first parameter change. Initial-exec takes the few bytes from
# the static TLS reserve glibc keeps for loaded libraries, set up as a thread
# starts (scripts/check-static-tls.sh keeps the built plug-ins that way); the
# executables link such variables into their own static block either way.
target_compile_options(trob_juce PUBLIC -ftls-model=initial-exec)
