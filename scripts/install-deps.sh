#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# and only those that are missing, so that a second run does nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config
  libfmt-dev nlohmann-json3-dev libtomlplusplus-dev libutf8proc-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-pylsp python3-pyflakes
  git tmux vim
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The agent tests' peer runs on node. A node that came from elsewhere brings
# its own npm, which Debian's npm package would conflict with: the Debian
# packages are wanted only when the commands are missing.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]} > 0)); then
  echo "install-deps: installing ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The scripted agent's SDK, exactly as its lock file pins it; again only when
# it is not installed yet or the lock file changed since.
agent_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/agent"
if [[ ! -f "$agent_dir/node_modules/@agentclientprotocol/sdk/package.json" ||
      "$agent_dir/package-lock.json" -nt "$agent_dir/node_modules/.package-lock.json" ]]; then
  echo "install-deps: npm ci in tests/agent"
  (cd "$agent_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
