#!/bin/sh
# Compiles as a check of the sources alone: the compiler reads and checks them but makes no code,
# and an empty object stands where the object would be, so the build knows the check is done.
out=
prev=
for arg in "$@"; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
"$@" -fsyntax-only || exit
[ -n "$out" ] && : >"$out"
