#!/bin/sh
# Installs what the build and every test need on a Debian machine (run as root).
# Quick when everything is already there: only missing packages are fetched.
# Nothing here is optional: a test whose tool is missing fails, it is never left out.
set -e
native="cmake make g++ clang libclang-rt-14-dev googletest zlib1g-dev libdeflate-dev python3"
cross="g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev"
wine="wine wine32:i386 wine64 xvfb xauth"
# locales: the Japanese locale the double-byte code-page tests run in;
# nginx-light, squid, openssl: the test web servers, proxies and certificate;
# procps (pkill) and bsdutils (script): the test scripts; the rest: signing,
# benchmarks and screenshots.
tools="locales nginx-light squid openssl procps bsdutils curl osslsigncode nsis imagemagick fonts-wine time"
want="$native $cross $wine $tools"

missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
if [ "$(id -u)" != 0 ]; then echo "need root to install packages" >&2; exit 1; fi
dpkg --print-foreign-architectures | grep -q i386 || dpkg --add-architecture i386
# The tests run their own nginx and squid on free loopback ports; the packages'
# system services are not started (a policy that already exists is kept).
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  trap 'rm -f "$policy"' EXIT
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends $missing >/dev/null
