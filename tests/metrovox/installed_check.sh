#!/bin/sh
# Installs the library's runtime and development components into a scratch prefix, builds a small C program
# against it with the flags of the installed pkg-config file, and runs the C export
# test against the installed library.
#   installed_check.sh <cmake> <C compiler> <build dir> <scratch prefix> <C test> <libdir>
set -eu
cmake=$1 cc=$2 build=$3 prefix=$4 program=$5 libdir=$6
rm -rf "$prefix"
for component in libmetrovox1 libmetrovox-dev; do
    "$cmake" --install "$build" --component "$component" --prefix "$prefix" >/dev/null
done
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pc="pkg-config --define-variable=prefix=$prefix"
dir=$($pc --variable=libdir metrovox)
test -L "$dir/libmetrovox.so"
test "$(readlink "$dir/libmetrovox.so")" = libmetrovox.so.1

cat >"$prefix/linked.c" <<'C'
#include <metrovox/metrovox.h>
int main(void) {
    BPM_Handle h = BPM_Create();
    int ok = h && BPM_setParameter(h, BPM_PARAM_COMB_FALLBACK, 1.0) == 1;
    BPM_Destroy(h);
    return ok ? 0 : 1;
}
C
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$prefix/linked" "$prefix/linked.c" $($pc --cflags --libs metrovox)
LD_LIBRARY_PATH="$dir" "$prefix/linked"
exec "$program" "$dir/libmetrovox.so"
