# Debian packages the project needs (clang and libclang-rt-14-dev, its sanitizer and libFuzzer
# runtimes, build the fuzz targets; dpkg-dev and file serve CPack's Debian packages), and a function
# that installs the missing ones.
# Sourced by the README's commands.

TARN_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl libasio-dev chromium libedit-dev qt6-base-dev go-md2man dpkg-dev file python3-pytest)

# What the demo builds and runs, and no more: the compiler and build tools, OpenSSL and Asio for the
# library and the server, libedit for TARNEDU (no applet, tests, benchmarks or man pages).
TARN_DEMO_PACKAGES=(cmake ninja-build g++ pkg-config libssl-dev libasio-dev libedit-dev)

# tarn_ensure_packages [--no-install-recommends] PACKAGE...
tarn_ensure_packages() {
  local options=()
  if [ "${1:-}" = --no-install-recommends ]; then
    options+=("$1")
    shift
  fi
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${options[@]}" "${missing[@]}"
  else
    echo "These Debian packages are missing; install them as root and run again:" >&2
    echo "  apt-get install ${options[*]} ${missing[*]}" >&2
    return 1
  fi
}

# Configures one build tree: tarn_configure DIR [cmake options...]
tarn_configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DTARN_WERROR=ON "$@" >/dev/null
}

# Configures and builds one build tree: tarn_build DIR [cmake options...]
tarn_build() {
  tarn_configure "$@"
  cmake --build "$1"
}
