# Corrects the parameter descriptions that JUCE 7.0.5's LV2 manifest helper
# writes into dsp.ttl. Run as a script after the helper:
#   cmake -DTTL=<bundle>/dsp.ttl -P FixLv2Ttl.cmake
#
# - A discrete parameter's scale points carry the normalised value i / (n - 1)
#   while lv2:minimum / lv2:maximum give the plain range, so a four-way choice
#   (0..3) lists its labels at 0, 0.333, 0.667 and 1. Each point is moved to
#   the plain value of its step: minimum + i * (maximum - minimum) / (n - 1).
# - Each parameter gets an lv2:symbol equal to its ID, so hosts that address
#   parameters by symbol use "disp" rather than a name made from its URI.
# - The plug-in is filed as a distortion effect (the helper declares only
#   lv2:Plugin, which hosts show as the class "Plugin"), matching the VST3
#   category "Fx|Distortion".
# - The maintainer loses the empty mailbox the helper writes when no e-mail
#   is set (foaf:mbox <>), which hosts resolve to the file itself and show as
#   the author's e-mail.
#
# Running it again on a corrected file changes nothing.

if(NOT DEFINED TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "FixLv2Ttl: no dsp.ttl given (TTL=${TTL})")
endif()

file(READ "${TTL}" _content)
string(REPLACE "\n\ta lv2:Plugin ;\n" "\n\ta lv2:Plugin, lv2:DistortionPlugin ;\n" _content "${_content}")
string(REPLACE "\n\t\tfoaf:mbox <> ;\n" "\n" _content "${_content}")
# CMake lists split on ';', which Turtle uses after every statement, and do
# not split inside square brackets, which open Turtle's blank nodes.
string(REPLACE ";" "@SEMI@" _content "${_content}")
string(REPLACE "[" "@OPEN@" _content "${_content}")
string(REPLACE "]" "@CLOSE@" _content "${_content}")
# Empty list elements would be lost: mark the empty lines.
string(REPLACE "\n\n" "\n@EMPTY@\n" _content "${_content}")
string(REPLACE "\n\n" "\n@EMPTY@\n" _content "${_content}")
string(REPLACE "\n" ";" _lines "${_content}")

set(_out "")
set(_block "")
set(_inParam FALSE)

# Rewrites one collected parameter block and appends it to _out.
macro(_trob_flush_block)
    if(_inParam)
        set(_min "")
        set(_max "")
        set(_points 0)
        set(_hasSymbol FALSE)
        foreach(_l IN LISTS _block)
            if(_l MATCHES "lv2:minimum ([-0-9.e]+)")
                set(_min "${CMAKE_MATCH_1}")
            elseif(_l MATCHES "lv2:maximum ([-0-9.e]+)")
                set(_max "${CMAKE_MATCH_1}")
            elseif(_l MATCHES "rdf:value ")
                math(EXPR _points "${_points} + 1")
            elseif(_l MATCHES "lv2:symbol ")
                set(_hasSymbol TRUE)
            endif()
        endforeach()

        if(_points GREATER 1)
            if(NOT _min MATCHES "^-?[0-9]+$" OR NOT _max MATCHES "^-?[0-9]+$")
                message(FATAL_ERROR "FixLv2Ttl: ${_id} has scale points over a non-integer range ${_min}..${_max}")
            endif()
            math(EXPR _maxIndex "${_points} - 1")
            math(EXPR _span "${_max} - (${_min})")
            math(EXPR _rest "${_span} % ${_maxIndex}")
            if(NOT _rest EQUAL 0)
                message(FATAL_ERROR "FixLv2Ttl: ${_id}: ${_points} scale points do not divide ${_min}..${_max}")
            endif()
            math(EXPR _step "${_span} / ${_maxIndex}")
        endif()

        set(_index 0)
        foreach(_l IN LISTS _block)
            if(_points GREATER 1 AND _l MATCHES "^(.*rdf:value )[-0-9.e]+(.*)$")
                math(EXPR _value "${_min} + ${_index} * ${_step}")
                set(_l "${CMAKE_MATCH_1}${_value}${CMAKE_MATCH_2}")
                math(EXPR _index "${_index} + 1")
            endif()
            list(APPEND _out "${_l}")
            if(NOT _hasSymbol AND _l MATCHES "^\ta lv2:Parameter @SEMI@$")
                list(APPEND _out "\tlv2:symbol \"${_id}\" @SEMI@")
            endif()
        endforeach()
    else()
        list(APPEND _out ${_block})
    endif()
    set(_block "")
    set(_inParam FALSE)
endmacro()

foreach(_line IN LISTS _lines)
    if(_line MATCHES "^plug:([A-Za-z0-9_]+)$")
        _trob_flush_block()
        set(_id "${CMAKE_MATCH_1}")
        set(_inParam TRUE)
        set(_block "${_line}")
    elseif(_inParam AND _block STREQUAL "plug:${_id}" AND NOT _line MATCHES "a lv2:Parameter")
        # Not a parameter (a port group or the UI): copy it as it is.
        set(_inParam FALSE)
        list(APPEND _block "${_line}")
    else()
        list(APPEND _block "${_line}")
    endif()
    # A statement ends with " ." at the end of its line.
    if(_line MATCHES " \\.$")
        _trob_flush_block()
    endif()
endforeach()
_trob_flush_block()

string(REPLACE ";" "\n" _out "${_out}")
string(APPEND _out "\n")
string(REPLACE "@SEMI@" ";" _out "${_out}")
string(REPLACE "@EMPTY@" "" _out "${_out}")
string(REPLACE "@OPEN@" "[" _out "${_out}")
string(REPLACE "@CLOSE@" "]" _out "${_out}")
file(WRITE "${TTL}.fixed" "${_out}")
file(RENAME "${TTL}.fixed" "${TTL}")
