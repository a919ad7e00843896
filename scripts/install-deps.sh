#!/usr/bin/env bash
# Installs the Debian packages one set of builds needs, and only those that
# are missing, so that a second run does nothing.
#
#   install-deps.sh          building and running the editor (`make run`, `make build`)
#   install-deps.sh test     that, and what the tests and benchmarks need (`make test`, `make bench`)
#   install-deps.sh fuzz     that, and clang with libFuzzer (`make fuzz`)
set -euo pipefail

set_name=${1:-}
case $set_name in
  "" | test | fuzz) ;;
  *)
    echo "install-deps: unknown set \"$set_name\": none, \"test\" or \"fuzz\"" >&2
    exit 2
    ;;
esac

# The editor itself: its build, its libraries, the language server it
# starts, and git, which it runs to import a configuration.
packages=(
  g++ cmake ninja-build make pkg-config
  libfmt-dev nlohmann-json3-dev libtomlplusplus-dev libutf8proc-dev
  python3-pylsp python3-pyflakes
  git
)
case $set_name in
  test)
    # The unit tests and benchmarks, the end-to-end tests' terminal and the
    # full-screen program they run in a terminal window, strace, which
    # counts the main loop's system calls in a benchmark, and the tools that
    # set and show access lists and extended attributes, for the tests of
    # what a save keeps of them.
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev tmux vim strace acl attr)
    ;;
  fuzz)
    # g++ has no in-process fuzzer: the fuzz build is clang's, and it builds
    # neither the tests nor the benchmarks.
    packages+=(clang-16 libclang-rt-16-dev)
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [[ $set_name == test ]]; then
  # The agent tests' peer runs on node. A node that came from elsewhere
  # brings its own npm, which Debian's npm package would conflict with: the
  # Debian packages are wanted only when the commands are missing.
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi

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

[[ $set_name == test ]] || exit 0

# The scripted agent's SDK, exactly as its lock file pins it; again only when
# it is not installed yet or the lock file changed since.
agent_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/agent"
if [[ ! -f "$agent_dir/node_modules/@agentclientprotocol/sdk/package.json" ||
      "$agent_dir/package-lock.json" -nt "$agent_dir/node_modules/.package-lock.json" ]]; then
  echo "install-deps: npm ci in tests/agent"
  (cd "$agent_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
