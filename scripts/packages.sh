# The Debian packages the build, the tests and the program need.
KV_PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
             qt6-base-dev fonts-dejavu-core python3 python3-dbfread python3-dbf libdbd-xbase-perl
             libc-bin qt6-translations-l10n poppler-utils cups printer-driver-cups-pdf)

kv_install_packages() {
  local missing=()
  for p in "${KV_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    if ((EUID != 0)); then
      echo "missing Debian packages (install them as root): ${missing[*]}" >&2
      return 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi
}
