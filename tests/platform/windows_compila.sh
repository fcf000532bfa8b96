#!/bin/sh
# Confere que os ramos Windows de platform/ compilam: cada .cpp de platform/ com Q_OS_WIN passa
# pelo compilador cruzado MinGW (só sintaxe, avisos como erros nos nossos arquivos; os cabeçalhos
# do Qt entram como do sistema). Sem o compilador cruzado, o teste é pulado (código 77).
# Uso: windows_compila.sh PASTA_FONTE [PASTA_INCLUDE_QT...]
set -u
fonte=$1
shift
cxx=
for c in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
  if command -v "$c" >/dev/null 2>&1; then
    cxx=$c
    break
  fi
done
if [ -z "$cxx" ]; then
  echo "windows_compila: compilador cruzado MinGW ausente; teste pulado."
  exit 77
fi
# Only the Qt header folders: the host's own /usr/include (brought in by Qt's dependencies) and
# the host's mkspecs would shadow the cross compiler's C library.
inclui=
for d in "$@"; do
  case "$d" in
  /usr/include | /usr/local/include | *mkspecs*) continue ;;
  esac
  case "$inclui " in
  *" $d "*) ;;
  *) inclui="$inclui -isystem $d" ;;
  esac
done
arquivos=$(grep -l 'Q_OS_WIN' "$fonte"/platform/*.cpp)
if [ -z "$arquivos" ]; then
  echo "windows_compila: nenhum ramo Windows em platform/."
  exit 1
fi
falhas=0
for a in $arquivos; do
  # shellcheck disable=SC2086
  if "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Wno-unused-parameter -Werror \
    -DQT_NO_CAST_FROM_BYTEARRAY -DQT_NO_URL_CAST_FROM_STRING $inclui \
    -I"$fonte/platform" -I"$fonte" "$a"; then
    echo "windows_compila: ok $a"
  else
    echo "windows_compila: FALHOU $a"
    falhas=$((falhas + 1))
  fi
done
[ "$falhas" -eq 0 ]
