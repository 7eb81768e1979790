#!/bin/sh
# The stub must start on a bare system: it may import only the system's own
# libraries. (Wine ships extra DLLs such as zlib1.dll, so running it proves nothing.)
# usage: stub_imports.sh STUB_FILE
set -eu
allowed="advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll shell32.dll user32.dll"
imports=$(i686-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || { echo "$1: no imports read" >&2; exit 1; }
bad=0
for dll in $imports; do
  case " $allowed " in
    *" $dll "*) ;;
    *) echo "$1 imports $dll, which a bare system does not have" >&2; bad=1 ;;
  esac
done
[ "$bad" = 0 ] && echo "$1 imports only system libraries:" $imports
exit $bad
