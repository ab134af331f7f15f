#!/usr/bin/env bash
# The test console TARNEDU against the reference server, in a scratch folder of its own:
#
#   scripts/demo-console.sh [--interactive] [DIR]
#
# DIR is a build tree (TARNEDU in DIR/testconsole, tarnserver in DIR/server) or an installed one
# (both in DIR/bin); "build" when not given. Starts tarnserver on a free loopback port, writes a
# settings file and the registry policy naming it into the scratch folder (never the user's own),
# runs testconsole/demo/demo.tcf through TARNEDU and prints its transcript, then stops the server.
# With --interactive it leaves you at the TARNEDU prompt instead ("exit" ends it).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

interactive=0
if [ "${1:-}" = "--interactive" ]; then
  interactive=1
  shift
fi
tree=$(cd "${1:-build}" && pwd)

find_program() {
  local name=$1 place
  for place in "$tree/testconsole" "$tree/server" "$tree/bin"; do
    if [ -x "$place/$name" ]; then
      echo "$place/$name"
      return 0
    fi
  done
  echo "demo-console: $name not found under $tree (build it first)" >&2
  return 1
}
tarnedu=$(find_program TARNEDU)
tarnserver=$(find_program tarnserver)

scratch=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The server names its port on its first line: "listening on 127.0.0.1:PORT".
coproc SERVER { exec "$tarnserver" --port 0 2>"$scratch/tarnserver.log"; }
server_pid=$SERVER_PID
if ! read -r -t 10 line <&"${SERVER[0]}"; then
  echo "demo-console: tarnserver did not start:" >&2
  cat "$scratch/tarnserver.log" >&2
  exit 1
fi
port=${line##*:}

cat >"$scratch/tarncl.ini" <<INI
[GENERAL]
Keep Channel = N
[SERVER TARNSRV]
Address = 127.0.0.1
Port = $port
INI
cat >"$scratch/machine.reg" <<REG
[Software\\Zentu\\TARN Client]
"Settings file"="$scratch/tarncl.ini"
REG
export TARN_REGISTRY_MACHINE="$scratch/machine.reg"
printf '[Software\\Zentu\\TARN Client]\n' >"$scratch/user.reg"
export TARN_REGISTRY_USER="$scratch/user.reg"
export HOME="$scratch"
export XDG_CONFIG_HOME="$scratch/.config"
export TARN_COMMON_APPDATA="$scratch/common-appdata"
export TARN_APPDATA="$scratch/appdata"
cd "$scratch"

if [ "$interactive" = 1 ]; then
  echo "== TARNEDU with the reference server on 127.0.0.1:$port (partner ECHO answers; '?' for help, 'exit' to end)"
  "$tarnedu"
else
  echo "== TARNEDU running testconsole/demo/demo.tcf against the reference server on 127.0.0.1:$port"
  "$tarnedu" "$repo/testconsole/demo/demo.tcf"
fi
