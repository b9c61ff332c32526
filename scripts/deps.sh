#!/usr/bin/env bash
# deps.sh [GROUP...]: installs the Debian packages of the named groups, only those that are
# missing (run as root). Groups:
#   native     the native builds (default)
#   windows    the MinGW-w64 cross compilers (posix thread variant), Wine's 64-bit loader, and
#              clang, lld-link and Wine's Windows headers for the hosts built by the vendor ABI
#   wine32     Wine's 32-bit loader, run through user-mode qemu 10 (see setup_wine32 below)
#   linux-x86  the 32-bit multilib compilers and user-mode qemu for i386
#   cross      windows, wine32 and linux-x86
#   hardening  clang with libFuzzer and the sanitizer runtimes (the fuzz preset), and valgrind
# The cross builds compile GoogleTest from the sources of Debian's googletest package.
set -euo pipefail
((${#@})) || set -- native
packages=()
wine32=0
update=0

# Wine's 32-bit loader: this machine's kernel runs no 32-bit x86 code itself, so every 32-bit
# process goes through user-mode qemu, registered with binfmt_misc so that Wine's own re-executions
# of its 32-bit helpers find it too. Debian 12's qemu 7.2 makes each Wine process spend about a
# minute reserving its address space (it ignores MAP_FIXED_NOREPLACE and maps large ranges slowly);
# qemu 10 from bookworm-backports starts one in under a second. Its package is unpacked into a
# folder of ours, so the system's qemu-user-static (the linux-x86 preset's) stays as it is.
qemu_dir=/opt/norv/qemu-user
qemu=$qemu_dir/usr/bin/qemu-i386
i386_magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\xfc\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# The archive that serves the machine's own bookworm suite, from its apt sources (one-line and
# deb822 forms alike), so that a machine behind a local mirror or proxy keeps using it.
main_archive() {
  local files=() f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && files+=("$f")
  done
  ((${#files[@]})) || return 0
  awk '
    /^[[:space:]]*deb[[:space:]]/ {
      line = $0; sub(/\[[^]]*\]/, "", line); split(line, w)
      if (w[3] == "bookworm") { print w[2]; exit }
      next
    }
    /^[[:space:]]*$/ { uris = ""; suites = 0; next }
    /^URIs:/ { uris = $2 }
    /^Suites:/ { for (j = 2; j <= NF; j++) if ($j == "bookworm") suites = 1 }
    uris != "" && suites { print uris; exit }
  ' "${files[@]}"
}
prepare_wine32_sources() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    update=1
  fi
  if ! grep -rqs bookworm-backports /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local archive
    archive=$(main_archive)
    if [[ -z $archive ]]; then
      echo "deps.sh: no apt source serves the bookworm suite; add one, then run again" >&2
      exit 1
    fi
    printf '%s\n' 'Types: deb' "URIs: $archive" 'Suites: bookworm-backports' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' \
      >/etc/apt/sources.list.d/norv-backports.sources
    update=1
  fi
}
setup_wine32() {
  if ! "$qemu" --version 2>/dev/null | grep -q 'version \(1[0-9]\|[2-9][0-9]\)\.'; then
    local work
    work=$(mktemp -d)
    (cd "$work" && chmod 755 . && apt-get download -q -o APT::Sandbox::User=root qemu-user/bookworm-backports)
    rm -rf "$qemu_dir"
    mkdir -p "$qemu_dir"
    dpkg -x "$work"/qemu-user_*.deb "$qemu_dir"
    rm -rf "$work"
  fi
  local binfmt=/proc/sys/fs/binfmt_misc
  [[ -e $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt"
  # The newest entry wins over older ones for the same magic. F opens the interpreter now, so it
  # serves in any mount namespace; P keeps argv[0]; O and C keep the program's own credentials.
  if ! grep -qs "^interpreter $qemu\$" "$binfmt/norv-i386"; then
    [[ ! -e $binfmt/norv-i386 ]] || echo -1 >"$binfmt/norv-i386"
    echo ":norv-i386:M::$i386_magic:$i386_mask:$qemu:POCF" >"$binfmt/register"
  fi
}
for group in "$@"; do
  case $group in
    native)
      packages+=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
        libcli11-dev libpng-dev nlohmann-json3-dev pkg-config python3) ;;
    windows)
      packages+=(cmake ninja-build googletest g++-mingw-w64-i686-posix
        g++-mingw-w64-x86-64-posix wine64 clang-14 lld libwine-dev) ;;
    wine32)
      wine32=1
      packages+=(wine64 wine32:i386) ;;
    linux-x86)
      packages+=(cmake ninja-build googletest g++-multilib qemu-user-static) ;;
    cross)
      wine32=1
      packages+=(cmake ninja-build googletest g++-mingw-w64-i686-posix
        g++-mingw-w64-x86-64-posix wine64 wine32:i386 g++-multilib qemu-user-static
        clang-14 lld libwine-dev) ;;
    hardening)
      packages+=(cmake ninja-build clang-14 libclang-rt-14-dev valgrind) ;;
    *)
      echo "deps.sh: unknown group '$group' (native, windows, wine32, linux-x86, cross, hardening)" >&2
      exit 2 ;;
  esac
done
((!wine32)) || prepare_wine32_sources
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]} || update)); then
  apt-get update
fi
if ((${#missing[@]})); then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
((!wine32)) || setup_wine32
