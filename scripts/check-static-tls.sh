#!/usr/bin/env bash
# Fails when a built plug-in binary reaches a thread-local through the dynamic
# TLS model: a host loads the plug-in with dlopen, and glibc gives such a
# library's TLS block out with malloc on each thread's first touch, which on
# an audio thread is an allocation. Every thread-local must be initial-exec
# (cmake/TrobJuce.cmake): no relocation of a module ID or of an offset into a
# module's block (DTPMOD, DTPOFF, TLSDESC), no call of __tls_get_addr, and a
# binary that has a TLS segment says it needs static TLS (FLAGS STATIC_TLS).
# Usage: check-static-tls.sh binary...
set -euo pipefail

if [ "$#" -eq 0 ]; then
    echo "usage: $0 binary..." >&2
    exit 2
fi

status=0
for binary in "$@"; do
    if [ ! -f "$binary" ]; then
        echo "$binary: not found"
        status=1
        continue
    fi
    relocations="$(readelf --wide --relocs "$binary")"
    symbols="$(readelf --wide --dyn-syms "$binary")"
    if dynamic="$(grep -E 'DTPMOD|DTPOFF|TLSDESC|__tls_get_addr' <<<"$relocations"$'\n'"$symbols")"; then
        echo "$binary: dynamic TLS"
        echo "$dynamic"
        status=1
        continue
    fi
    if readelf --wide --program-headers "$binary" | grep -qE '^ *TLS '; then
        if ! readelf --wide --dynamic "$binary" | grep -E '\(FLAGS\)' | grep -q STATIC_TLS; then
            echo "$binary: a TLS segment, but FLAGS lacks STATIC_TLS"
            status=1
            continue
        fi
        echo "$binary: static TLS only ($(grep -cE 'TPOFF' <<<"$relocations") TPOFF relocations)"
    else
        echo "$binary: no TLS"
    fi
done
exit "$status"
