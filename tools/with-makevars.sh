#!/usr/bin/env bash
# Runs a command with the package built under one of the compiler set-ups in
# tools/makevars/, installing into a private library so that the user's own
# installation and ~/.R/Makevars are left alone.
#
# Usage: tools/with-makevars.sh NAME command [args ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=$1
shift
makevars="$here/makevars/$name"
[ -f "$makevars" ] || { echo "no compiler set-up named '$name'" >&2; exit 2; }
lib=$(mktemp -d)
trap 'rm -rf "$lib"' EXIT
export R_MAKEVARS_USER="$makevars"
export R_LIBS="$lib${R_LIBS:+:$R_LIBS}"
"$@"
