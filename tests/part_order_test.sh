#!/bin/sh
# tools/check-part-order passes on the door kit as it is, and fails, naming the include, on
# a copy where the screens include the input (an upward include) and on one where a helper
# includes a part.
#   part_order_test.sh SOURCE_DIR
set -eu
source=$1
check=$source/tools/check-part-order
"$check" "$source"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
expect_refused() {  # what: the words the refusal must hold
    if out=$("$check" "$scratch/$2"); then
        echo "an upward include passed the check: $1" >&2
        exit 1
    fi
    echo "$out" | grep -qF "$3" || { echo "the refusal does not name $3: $out" >&2; exit 1; }
}
for copy in upward helper; do
    mkdir -p "$scratch/$copy/src"
    cp -R "$source/src/doorkit" "$scratch/$copy/src/"
done
printf '#include "doorkit/door_input.h"\n' >>"$scratch/upward/src/doorkit/door_screens.h"
expect_refused "the screens include the input" upward "door_screens.h includes door_input.h"
printf '#include "doorkit/sysop_desk.h"\n' >>"$scratch/helper/src/doorkit/input_pass.h"
expect_refused "a helper includes a part" helper "input_pass.h includes the part sysop_desk.h"
echo "part order check: passes as it is, refuses both upward includes"
