#!/usr/bin/env bash
# The layers of src/, checked from the includes: a folder includes only from
# its own folder and from folders of a lower rank; the lowest layers include
# no Qt header and only the transfer layer includes curl; a face (and the
# note the faces share) includes from the run core's root alone, never from
# one of its rooms; the window's main.cpp alone includes the command line,
# to pick the face. Prints every include that breaks a rule and fails.
#   include_layers.sh SRC_DIR
set -uo pipefail
src="${1:?usage: include_layers.sh SRC_DIR}"

declare -A rank=(
  [text]=0
  [regex]=1 [transfer]=1 [tags]=1 [analysis]=1
  [extract]=2
  [download]=3
  [catalogue]=4 [document]=4 [aria2]=4
  [core]=5
  [notice]=6
  [cli]=7 [app]=7
)
# No Qt below the run core but in the two layers made around Qt's own objects.
qt_free=(text regex transfer tags analysis extract download catalogue)
faces=(notice cli app)

broken=0
say() {
  echo "$1: $2" >&2
  broken=1
}
contains() {
  local item="$1"
  shift
  for each in "$@"; do [[ "$each" == "$item" ]] && return 0; done
  return 1
}

for dir in "$src"/*/; do
  folder="$(basename "$dir")"
  [[ -n "${rank[$folder]+set}" ]] || say "src/$folder" "a folder with no layer: give it a rank in ${BASH_SOURCE[0]##*/}"
done

while IFS= read -r -d '' file; do
  relative="${file#"$src"/}"
  folder="${relative%%/*}"
  [[ -n "${rank[$folder]+set}" ]] || continue
  line_number=0
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    where="src/$relative:$line_number"
    if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      target="${BASH_REMATCH[1]}"
      [[ "$target" == */* ]] || continue
      layer="${target%%/*}"
      [[ "$layer" == "$folder" ]] && continue
      if [[ -z "${rank[$layer]+set}" ]]; then
        say "$where" "includes $target from no layer"
      elif ((rank[$layer] >= rank[$folder])) && ! [[ "$relative" == app/main.cpp && "$layer" == cli ]]; then
        say "$where" "$folder includes $target from a layer at or above its own"
      elif [[ "$layer" == core && "$target" == core/*/* ]] && contains "$folder" "${faces[@]}"; then
        say "$where" "$folder includes $target from a room of the run core; only the core's root is for the faces"
      fi
    elif [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*)[/\>] ]] && contains "$folder" "${qt_free[@]}"; then
      say "$where" "$folder includes the Qt header ${BASH_REMATCH[1]}"
    elif [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<curl/ ]] && [[ "$folder" != transfer ]]; then
      say "$where" "$folder includes curl, which only the transfer layer speaks"
    fi
  done <"$file"
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

exit "$broken"
