#!/bin/sh
# Installs, only when missing, every Debian package the build, tests and demo need.
set -e
PKGS="g++ cmake make pkg-config libgtest-dev googletest libgmock-dev libbenchmark-dev
libicu-dev libcrypt-dev libxml2-dev libsqlite3-dev sqlite3 libdb5.3-dev xz-utils tar coreutils attr
libattr1-dev util-linux e2fsprogs strace tzdata iproute2 clang libclang-rt-dev
samba-common-bin dnsmasq-base ecryptfs-utils lld"
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq $missing
fi
