#!/bin/sh
# Runs an agent file for a check the user asks for on a machine without a
# network: inside a network namespace of its own, with a Wine prefix and
# server of its own started there. Wine tells "connected" from the adapters
# its device service sees, so the whole Wine session must be offline, not only
# the agent. The agent's boxes are answered with their first button and
# recorded by the message-box helper.
#
# usage: offline-agent.sh WORK_DIR AGENT_FILE MSGBOX_HELPER   (Unix paths)
# Leaves in WORK_DIR question.txt and report.txt (the two boxes), session.txt
# (what the session printed) and, last, done ("exit N", 0 when both boxes came).
set -u
work=$1

if [ -z "${KAVRIX_OFFLINE_INSIDE:-}" ]; then
  # Root makes the namespace directly; anyone else through a user namespace.
  if unshare -n true 2>/dev/null; then ns=-n; else ns=-rn; fi
  KAVRIX_OFFLINE_INSIDE=1 unshare $ns -- sh "$0" "$@" >"$work/session.txt" 2>&1
  echo "exit $?" >"$work/done"
  exit 0
fi

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
wine=${KAVRIX_WINE:-/usr/lib/wine/wine}
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"' EXIT

"$wine" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 2; }
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wineserver -w

# The question before the check, then the report of its outcome.
"$wine" "$(winpath "$3")" /WAIT=120000 "/OUT=$(winpath "$work/question.txt")" /PRESS=0 &
asked=$!
"$wine" "$(winpath "$2")" /TEST=2
wait $asked || { echo "no question"; exit 3; }
"$wine" "$(winpath "$3")" /WAIT=120000 "/OUT=$(winpath "$work/report.txt")" /PRESS=0 || { echo "no report"; exit 4; }
wineserver -w
