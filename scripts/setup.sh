#!/usr/bin/env bash
# Prepares this checkout for building and testing: the system packages (apt-get, with
# sudo when not root), a local virtual environment in .venv with the Python tools, and
# the kiv_dsl module built and installed into it. Every step is skipped when nothing it
# depends on changed, so running it again is quick.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_system_packages() {
  local missing=()
  while read -r package; do
    [ -z "$package" ] && continue
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done < scripts/system-packages.txt
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing system packages: ${missing[*]}"
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# The Python that builds the environment: the first python3 on PATH.
create_environment() {
  if [ ! -x .venv/bin/python ]; then
    python3 -m venv .venv
  fi
  local stamp=.venv/.requirements.sha256
  local wanted
  wanted=$(sha256sum requirements-dev.txt | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
    .venv/bin/python -m pip install -q --upgrade pip
    .venv/bin/python -m pip install -q -r requirements-dev.txt
    echo "$wanted" > "$stamp"
  fi
}

# Builds in build/release (kept between runs, so only what changed is compiled) and
# installs the module into .venv. The C++ unit tests and test tools are built alongside.
build_module() {
  PATH="$PWD/.venv/bin:$PATH" .venv/bin/python -m pip install -q --no-build-isolation \
    -C build-dir=build/release \
    -C cmake.define.KIV_BUILD_TESTS=ON \
    -C build.verbose=false \
    .
}

install_system_packages
create_environment
build_module
