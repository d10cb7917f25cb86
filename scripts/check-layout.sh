#!/usr/bin/env bash
# Fails when a source folder includes a folder its line in the developer
# notes' Layout does not name, when its library does not declare a link to a
# folder it includes, or when it declares one to a folder its line does not
# name. The lines are the rule; this holds the includes and CMakeLists.txt to
# them. Usage: check-layout.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The folder libraries and the folder libraries each links, as declared.
declare -A library_of folder_of declared
while read -r library folder links; do
    library_of[$folder]=$library
    folder_of[$library]=$folder
    declared[$folder]="$links"
done < <(sed -nE 's/^trob_add_folder_library\(([a-z_]+) ([a-z/]+)((  *[a-z_]+)*)\).*/\1 \2 \3/p' CMakeLists.txt)
while read -r library links; do
    [ -n "${folder_of[$library]:-}" ] && declared[${folder_of[$library]}]+=" $links"
done < <(sed -nE 's/^target_link_libraries\((trob_[a-z]+) (PUBLIC |PRIVATE |INTERFACE )?([a-z_ ]+)\).*/\1 \3/p' CMakeLists.txt)

# Each folder's line: "- `folder/` what it holds (`a/`, `b/`)", "(JUCE only)"
# or "(every folder above)". A folder may lie inside another's ("editor/desktop"):
# it is a library of its own, and its files are not the outer folder's.
declare -A allowed
above=""
while IFS= read -r line; do
    folder=$(sed -nE 's/^- `([a-z/]+)\/`.*/\1/p' <<<"$line")
    [ -n "$folder" ] && [ -n "${library_of[$folder]:-}" ] || continue
    names=$(sed -nE 's/.*\(([^()]*)\)$/\1/p' <<<"$line")
    case "$names" in
        "JUCE only") allowed[$folder]="" ;;
        "every folder above") allowed[$folder]="$above" ;;
        *) allowed[$folder]=$(grep -oE '`[a-z/]+/`' <<<"$names" | sed -E 's/^`//; s/\/`$//' | tr '\n' ' ') ;;
    esac
    above+=" $folder"
done < <(sed -n '/^## Layout/,/^#/p' docs/DEVELOPING.md)

failures=0
fail() { echo "$1"; failures=$((failures + 1)); }
for folder in "${!library_of[@]}"; do
    if [ -z "${allowed[$folder]+set}" ]; then
        fail "docs/DEVELOPING.md: no Layout line for $folder/"
        continue
    fi
    for link in ${declared[$folder]}; do
        target=${folder_of[$link]:-}
        [ -n "$target" ] && [[ " ${allowed[$folder]} " != *" $target "* ]] \
            && fail "CMakeLists.txt: ${library_of[$folder]} links $link, and the Layout line of $folder/ does not name $target/"
    done
    # One line per folder reached, naming the files that reach it; a folder
    # library inside this one counts as its own, and an include names the
    # innermost folder library that holds it.
    nested=()
    for other in "${!library_of[@]}"; do
        [[ "$other" == "$folder/"* ]] && nested+=(--exclude-dir="${other#"$folder/"}")
    done
    while read -r target files; do
        [ "$target" = "$folder" ] || [ -z "${library_of[$target]:-}" ] && continue
        [[ " ${allowed[$folder]} " == *" $target "* ]] \
            || fail "$folder/ includes $target/, which its Layout line does not name: $files"
        [[ " ${declared[$folder]} " == *" ${library_of[$target]} "* ]] \
            || fail "$folder/ includes $target/, and ${library_of[$folder]} declares no link to ${library_of[$target]}: $files"
    done < <(grep -rEo '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z/]+/' --include='*.h' --include='*.cpp' \
                 --include='*.inc' "${nested[@]}" "$folder" | sed -E 's/^([^:]*):.*"([a-z/]+)\/$/\2 \1/' \
                 | while read -r path file; do
                       while [ -z "${library_of[$path]:-}" ] && [[ "$path" == */* ]]; do path=${path%/*}; done
                       echo "$path $file"
                   done | sort -u \
                 | awk '$1 != last { if (NR > 1) print line; line = $1; last = $1 } { line = line " " $2 } END { if (NR) print line }')
done

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) or link(s) outside the Layout (docs/DEVELOPING.md)"
    exit 1
fi
echo "Layout: every folder includes and links only what its line names"
