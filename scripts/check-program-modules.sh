#!/usr/bin/env bash
# check-program-modules.sh <program> "<library>..." <module>...
# The program leaves the libraries its modules wrap to them
# (core/module_loader.h), and the modules can be loaded into it:
# - the program needs none of the named libraries (by file-name prefix,
#   "libcurl") directly: they would be loaded before main again;
# - every function of ours that a module calls is exported by the program,
#   which a module takes them from: a function nothing else in the program
#   calls is not linked into it, and the module would fail to load.
# Names each fault.
set -euo pipefail
program=$1
libraries=$2
shift 2
status=0
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for library in $libraries; do
  if grep -q "^$library" <<<"$needed"; then
    echo "$(basename "$program") needs $(grep "^$library" <<<"$needed" | tr '\n' ' ')directly"
    status=1
  fi
done
defined=$(nm -D --defined-only "$program" | awk '{print $NF}' | sort -u)
for module in "$@"; do
  missing=$(comm -23 <(nm -D --undefined-only "$module" | awk '{print $NF}' | grep '10tindlewick' | sort -u) \
    <(echo "$defined"))
  if [[ -n $missing ]]; then
    echo "$(basename "$module") needs what $(basename "$program") does not export:"
    echo "$missing" | c++filt | sed 's/^/  /'
    status=1
  fi
done
exit $status
