#!/bin/sh
# Installs the libraries the build links, for one foreign target (Debian's multiarch), and
# for s390x the user-mode emulator that runs its programs and the linker (this clang's lld
# links no s390x):
#   sh scripts/target/setup.sh ARCH [HEADERS]
# libdb5.3-dev of another arch cannot be installed beside the machine's own: its header
# (whose db_seq_t follows the word size) is unpacked into HEADERS.
set -e
ARCH=$1
HEADERS=$2
NATIVE=$(dpkg --print-architecture)
export DEBIAN_FRONTEND=noninteractive
PKGS="libc6-dev libstdc++-12-dev libgcc-12-dev libgtest-dev libgmock-dev libbenchmark-dev
libicu-dev libxml2-dev libsqlite3-dev libcrypt-dev libattr1-dev libdb5.3"

if ! dpkg --print-foreign-architectures | grep -qx "$ARCH"; then
    dpkg --add-architecture "$ARCH"
    apt-get update -qq
fi
if [ "$ARCH" = s390x ]; then
    for p in qemu-user qemu-user-static binfmt-support binutils-s390x-linux-gnu; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            apt-get install -y -qq "$p"
    done
fi

wanted=""
for p in $PKGS; do
    wanted="$wanted $p:$ARCH"
done
missing=""
for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

# A library of several arches carries one version in all (Multi-Arch: same). For each such
# library the target's packages need: the target's copy is pinned to the version installed
# here; where the archive has no such version for the target, every copy (this machine's,
# the target's and any other arch's installed) is pinned to the newest version the archive
# has for all of them.
versions() {
    apt-cache madison "$1" | awk '{ print $3 }'
}
common_version() {
    name=$1
    shift
    for v in $(versions "$name:$ARCH"); do
        ok=1
        for a in "$@"; do
            versions "$name:$a" | grep -qxF "$v" || { ok=0; break; }
        done
        [ $ok = 1 ] && { echo "$v"; return; }
    done
}
pins=""
if [ -n "$missing" ]; then
    closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances $missing 2>/dev/null |
        sed -n "s/^\([^ <][^ ]*\):$ARCH\$/\1/p" | sort -u)
    for name in $closure; do
        installed=$(dpkg-query -W -f='${Version}' "$name:$NATIVE" 2>/dev/null) || continue
        [ -n "$installed" ] || continue
        apt-cache show --no-all-versions "$name:$ARCH" 2>/dev/null | grep -qx 'Multi-Arch: same' || continue
        if versions "$name:$ARCH" | grep -qxF "$installed"; then
            pins="$pins $name:$ARCH=$installed"
            continue
        fi
        arches=$NATIVE
        for a in $(dpkg --print-foreign-architectures); do
            [ "$a" = "$ARCH" ] && continue
            dpkg-query -W -f='${Status}' "$name:$a" 2>/dev/null | grep -q "install ok installed" &&
                arches="$arches $a"
        done
        v=$(common_version "$name" $arches)
        [ -n "$v" ] || { echo "target setup: no version of $name for $arches and $ARCH" >&2; exit 1; }
        for a in $arches $ARCH; do
            pins="$pins $name:$a=$v"
        done
        echo "target setup: $name moves from $installed to $v on every arch"
    done
    echo "target setup: installing$missing"
    apt-get install -y -qq --no-install-recommends --allow-downgrades $missing $pins
fi

# The Berkeley DB header of the target.
if [ -n "$HEADERS" ] && [ ! -f "$HEADERS/usr/include/db.h" ]; then
    deb=$(mktemp -d)
    (cd "$deb" && apt-get download -qq -o APT::Sandbox::User=root "libdb5.3-dev:$ARCH")
    mkdir -p "$HEADERS"
    dpkg-deb -x "$deb"/libdb5.3-dev_*.deb "$HEADERS"
    rm -rf "$deb"
fi
